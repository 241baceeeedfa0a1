#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace dz {

// One step of a catalogue update.
struct AppDataPatch {
    std::optional<QString> id;
    std::optional<QString> fromVersion; // not used by the app
    std::optional<QString> toVersion; // not used by the app
    // A JSON Patch document (an array of operations) as JSON text (UTF-8).
    std::optional<std::string> patch;

    static AppDataPatch fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
};

} // namespace dz
