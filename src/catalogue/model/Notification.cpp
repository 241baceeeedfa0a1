#include "Notification.h"
#include "protocol/JsonRead.h"

namespace dz {

Notification Notification::fromJson(const nlohmann::json &object)
{
    Notification n;
    jsonread::read(object, "id", n.id);
    jsonread::read(object, "description", n.description);
    return n;
}

nlohmann::json Notification::toJson() const
{
    return {{"id", jsonread::toStd(id)}, {"description", jsonread::toStd(description)}};
}

} // namespace dz
