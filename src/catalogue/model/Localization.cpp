#include "Localization.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"

namespace dz {

namespace {
// One field list for both readers of JSON.
template<typename Object>
void readLocalization(const Object &object, Localization &l)
{
    jsonread::read(object, "id", l.id);
    jsonread::read(object, "english", l.english);
}
} // namespace

Localization Localization::fromJson(const nlohmann::json &object)
{
    Localization l;
    readLocalization(object, l);
    return l;
}

void Localization::fromDom(const simdjson::dom::element &object, jsonread::TextPool *pool, Localization &into)
{
    readLocalization(jsonread::SimdObject(object, pool), into);
}

nlohmann::json Localization::toJson() const
{
    // Through QString, which writes any byte sequence as valid UTF-8.
    return {{"id", jsonread::toStd(QString::fromUtf8(id))}, {"english", jsonread::toStd(GetValue(QString()))}};
}

QString Localization::GetValue(const QString &) const
{
    return QString::fromUtf8(english);
}

} // namespace dz
