#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dz {

// The envelope in which the catalogue is sent and stored.
struct AppDataContainer {
    std::optional<QString> id;      // the server's id of the document; kept, not used
    std::optional<QString> version; // sent back to the server on the next synchronisation
    // The whole catalogue document as JSON text (UTF-8), as the parser takes it.
    std::optional<std::string> json;

    static AppDataContainer fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;

    // The stored form: one line, keys in the order id, version, json, an absent
    // value as null; the literal null when there is no container.
    static std::string StoredText(const std::optional<AppDataContainer> &container);
};

} // namespace dz
