#pragma once
#include "AppDataContainer.h"
#include "AppDataPatch.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace dz {

// The server's reply to a synchronisation request: a whole catalogue, or the
// patches from the app's version to `version`.
struct AppDataResponse {
    std::optional<AppDataContainer> appData;
    std::optional<QString> version;
    std::optional<QList<AppDataPatch>> patches;
    // The whole catalogue came with a "json" that is no text (a number, an object):
    // a broken reply, not a catalogue without text.
    bool malformed = false;

    static AppDataResponse fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
};

} // namespace dz
