#pragma once
#include <QString>
#include <nlohmann/json.hpp>

namespace simdjson::dom {
class element;
}

namespace dz {

// A row or list of meditations; sorted by ascending order.
struct Category {
    QString id;
    qint32 order = 0;
    bool showOnHome = false;

    static Category fromJson(const nlohmann::json &object);
    static Category fromDom(const simdjson::dom::element &object); // the same, from simdjson's DOM
    nlohmann::json toJson() const;
    QString TitleKey() const; // "CAT_" + id

    friend bool operator<(const Category &a, const Category &b) { return a.order < b.order; }
};

} // namespace dz
