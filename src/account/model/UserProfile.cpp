/*
 * Converts the account's profile between the server's JSON and the struct.
 */
#include "UserProfile.h"

#include "protocol/JsonRead.h"

namespace dz {

UserProfile UserProfile::fromJson(const nlohmann::json &object)
{
    UserProfile p;
    jsonread::read(object, "email", p.email);
    jsonread::read(object, "anonymous", p.anonymous);
    // Reading into an optional first keeps a missing list (null pointer) apart from an empty one
    // (a list without entries).
    std::optional<QList<QString>> favorites;
    jsonread::read(object, "favoriteMeditations", favorites);
    if (favorites)
        p.favoriteMeditations = makeFavoriteList(std::move(*favorites));
    return p;
}

nlohmann::json UserProfile::toJson() const
{
    nlohmann::json out = nlohmann::json::object();
    // An absent address leaves its key out, as a null list does below; anonymous is written every
    // time.
    if (email)
        out["email"] = jsonread::toStd(*email);
    out["anonymous"] = anonymous;
    if (favoriteMeditations) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto &id : *favoriteMeditations)
            list.push_back(jsonread::toStd(id));
        out["favoriteMeditations"] = std::move(list);
    }
    return out;
}

} // namespace dz
