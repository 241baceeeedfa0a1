/*
 * Converts the server's reply to and from JSON, leaving the envelope and the version rule to
 * AppDataContainer, so a numeric version is accepted here too.
 */
#include "AppDataResponse.h"
#include "protocol/JsonRead.h"

namespace dz {

AppDataResponse AppDataResponse::fromJson(const nlohmann::json &object)
{
    AppDataResponse r;
    if (const nlohmann::json *data = jsonread::field(object, "appData"); data && data->is_object()) {
        r.appData = AppDataContainer::fromJson(*data);
        // The container drops a "json" that is not a string, so this flag alone keeps the
        // difference.
        r.malformed = !AppDataContainer::JsonFieldIsText(*data);
    }
    r.version = AppDataContainer::VersionOf(object);
    jsonread::readList(object, "patches", r.patches);
    return r;
}

nlohmann::json AppDataResponse::toJson() const
{
    nlohmann::json patchList = patches ? jsonread::recordArray(*patches) : nlohmann::json(nullptr);
    return {{"appData", appData ? appData->toJson() : nlohmann::json(nullptr)},
            {"version", jsonread::orNull(version)},
            {"patches", std::move(patchList)}};
}

} // namespace dz
