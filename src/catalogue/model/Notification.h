#pragma once
#include <QString>
#include <nlohmann/json.hpp>

namespace simdjson::dom {
class element;
}

namespace dz {

// A text of the daily reminder.
struct Notification {
    QString id;
    QString description;

    static Notification fromJson(const nlohmann::json &object);
    static Notification fromDom(const simdjson::dom::element &object); // the same, from simdjson's DOM
    nlohmann::json toJson() const;
};

} // namespace dz
