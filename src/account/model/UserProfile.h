#pragma once
#include "FavoriteList.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace dz {

// The account's profile as the server reports it. Further keys of the server's
// profile are ignored.
struct UserProfile {
    std::optional<QString> email; // absent for an account without an e-mail address
    bool anonymous = true; // a reply without the key counts as anonymous
    FavoriteList favoriteMeditations; // null when the reply has no list

    static UserProfile fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
};

} // namespace dz
