#pragma once
#include "ContentAddresses.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace simdjson::dom {
class element;
}

namespace dz {

// A picture tile grouping meditations; sorted by ascending order.
struct LargeCategory {
    static inline const QString REMOTE_PATH = QStringLiteral("categories");
    static inline const QString LOCAL_IMAGE_PATH = QStringLiteral("categories/images");

    QString id;
    qint32 order = 0;
    QString fileName; // tile picture, extension included

    static LargeCategory fromJson(const nlohmann::json &object);
    static LargeCategory fromDom(const simdjson::dom::element &object); // the same, from simdjson's DOM
    nlohmann::json toJson() const;
    QString TitleKey() const; // "CAT_LARGE_" + id

    QString ImageUrl(const ContentAddresses &addresses) const;
    std::optional<QString> CachedImagePath(const ContentAddresses &addresses) const;

    friend bool operator<(const LargeCategory &a, const LargeCategory &b) { return a.order < b.order; }
};

} // namespace dz
