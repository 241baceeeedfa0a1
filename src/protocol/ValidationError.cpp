/*
 * Maps a ValidationError to and from a JSON object with the keys "field" and "message", both
 * written even when empty.
 */
#include "ValidationError.h"

#include "protocol/JsonRead.h"

namespace dz {

ValidationError ValidationError::fromJson(const nlohmann::json &object)
{
    ValidationError e;
    jsonread::read(object, "field", e.field);
    jsonread::read(object, "message", e.message);
    return e;
}

nlohmann::json ValidationError::toJson() const
{
    return {{"field", jsonread::toStd(field)}, {"message", jsonread::toStd(message)}};
}

} // namespace dz
