/*
 * Converts reminder texts between JSON and their two fields. Both readers fill the record through
 * one template, so they accept the same members; toJson() writes the same names and has to follow
 * a change there.
 */
#include "Notification.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"

namespace dz {

namespace {
// One field list for both readers of JSON.
template<typename Object>
Notification readNotification(const Object &object)
{
    Notification n;
    jsonread::read(object, "id", n.id);
    jsonread::read(object, "description", n.description);
    return n;
}
} // namespace

Notification Notification::fromJson(const nlohmann::json &object)
{
    return readNotification(object);
}

Notification Notification::fromDom(const simdjson::dom::element &object)
{
    return readNotification(jsonread::SimdObject(object));
}

nlohmann::json Notification::toJson() const
{
    return {{"id", jsonread::toStd(id)}, {"description", jsonread::toStd(description)}};
}

} // namespace dz
