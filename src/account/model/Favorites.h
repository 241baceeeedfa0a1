#pragma once
#include "FavoriteList.h"

#include <QString>
#include <nlohmann/json.hpp>

namespace dz {

// The user's favourite meditations; a newly added one goes to the end.
struct Favorites {
    FavoriteList favoriteMeditations = makeFavoriteList(); // never null

    static Favorites fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
    // Compact form sent to the server: {"favoriteMeditations":["a","b"]}.
    QString toCompactJson() const;
};

} // namespace dz
