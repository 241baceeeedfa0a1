/*
 * Converts one update step between its JSON object and the record; the operations themselves stay
 * unparsed text in both directions.
 */
#include "AppDataPatch.h"
#include "protocol/JsonRead.h"

namespace dz {

AppDataPatch AppDataPatch::fromJson(const nlohmann::json &object)
{
    AppDataPatch p;
    jsonread::read(object, "id", p.id);
    jsonread::read(object, "fromVersion", p.fromVersion);
    jsonread::read(object, "toVersion", p.toVersion);
    // A missing, null or non-string "patch" leaves the field empty, which toJson writes as null.
    if (const nlohmann::json *text = jsonread::field(object, "patch"); text && text->is_string())
        p.patch = text->get<std::string>();
    return p;
}

nlohmann::json AppDataPatch::toJson() const
{
    return {{"id", jsonread::orNull(id)},
            {"fromVersion", jsonread::orNull(fromVersion)},
            {"toVersion", jsonread::orNull(toVersion)},
            {"patch", patch ? nlohmann::json(*patch) : nlohmann::json(nullptr)}};
}

} // namespace dz
