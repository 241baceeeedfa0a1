#include "Localization.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"

namespace dz {

namespace {
// One field list for both readers of JSON.
template<typename Object>
Localization readLocalization(const Object &object)
{
    Localization l;
    jsonread::read(object, "id", l.id);
    jsonread::read(object, "english", l.english);
    return l;
}
} // namespace

Localization Localization::fromJson(const nlohmann::json &object)
{
    return readLocalization(object);
}

Localization Localization::fromDom(const simdjson::dom::element &object)
{
    return readLocalization(jsonread::SimdObject(object));
}

nlohmann::json Localization::toJson() const
{
    return {{"id", jsonread::toStd(id)}, {"english", jsonread::toStd(english)}};
}

} // namespace dz
