#pragma once
#include <QString>
#include <QStringList>
#include <memory>

namespace dz {

// A list of meditation identifiers that two records can hold at once: after a
// profile load the favourites and the profile share one list, so a change made
// through one shows in the other.
using FavoriteList = std::shared_ptr<QStringList>;

inline FavoriteList makeFavoriteList(QStringList ids = {})
{
    return std::make_shared<QStringList>(std::move(ids));
}

} // namespace dz
