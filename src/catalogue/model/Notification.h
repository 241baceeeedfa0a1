#pragma once
#include <QString>
#include <nlohmann/json.hpp>

namespace dz {

// A text of the daily reminder.
struct Notification {
    QString id;
    QString description;

    static Notification fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
};

} // namespace dz
