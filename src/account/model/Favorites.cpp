/*
 * Converts the favourites list to and from its JSON object.
 */
#include "Favorites.h"

#include "protocol/JsonRead.h"

namespace dz {

Favorites Favorites::fromJson(const nlohmann::json &object)
{
    Favorites f;
    jsonread::read(object, "favoriteMeditations", *f.favoriteMeditations);
    return f;
}

nlohmann::json Favorites::toJson() const
{
    nlohmann::json list = nlohmann::json::array();
    // A null list still writes its key, giving {"favoriteMeditations":[]}.
    if (favoriteMeditations)
        for (const auto &id : *favoriteMeditations)
            list.push_back(jsonread::toStd(id));
    // The outer braces make an object of one key and its value.
    return {{"favoriteMeditations", std::move(list)}};
}

QString Favorites::toCompactJson() const
{
    return jsonread::toQString(toJson().dump());
}

} // namespace dz
