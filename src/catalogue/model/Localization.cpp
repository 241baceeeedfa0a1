#include "Localization.h"
#include "protocol/JsonRead.h"

namespace dz {

Localization Localization::fromJson(const nlohmann::json &object)
{
    Localization l;
    jsonread::read(object, "id", l.id);
    jsonread::read(object, "english", l.english);
    return l;
}

nlohmann::json Localization::toJson() const
{
    return {{"id", jsonread::toStd(id)}, {"english", jsonread::toStd(english)}};
}

} // namespace dz
