#include "AppDataContainer.h"
#include "JsonRead.h"

namespace dz {

namespace {
nlohmann::json orNull(const std::optional<std::string> &s)
{
    return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
}
} // namespace

AppDataContainer AppDataContainer::fromJson(const nlohmann::json &object)
{
    AppDataContainer c;
    jsonread::read(object, "id", c.id);
    jsonread::read(object, "version", c.version);
    if (const nlohmann::json *text = jsonread::field(object, "json"); text && text->is_string())
        c.json = text->get<std::string>();
    return c;
}

nlohmann::json AppDataContainer::toJson() const
{
    return {{"id", jsonread::orNull(id)}, {"version", jsonread::orNull(version)}, {"json", orNull(json)}};
}

std::string AppDataContainer::StoredText(const std::optional<AppDataContainer> &container)
{
    if (!container)
        return "null";
    // Written by hand: a JSON object would put the keys in alphabetical order.
    std::string out = "{\"id\":";
    out += jsonread::orNull(container->id).dump();
    out += ",\"version\":";
    out += jsonread::orNull(container->version).dump();
    out += ",\"json\":";
    out += orNull(container->json).dump();
    out += '}';
    return out;
}

} // namespace dz
