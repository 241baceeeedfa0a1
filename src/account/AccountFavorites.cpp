/*
 * Holds the favourites list of the loaded profile, edits it and turns it into the form that is
 * sent. clear() or takeFrom() must run first; until then edits and submissions are turned down.
 */
#include "AccountFavorites.h"

namespace dz {

bool AccountFavorites::setDirty(bool dirty)
{
    if (m_dirty == dirty)
        return false;
    m_dirty = dirty;
    return true;
}

bool AccountFavorites::setFavorite(const QString &meditationId, bool favorite)
{
    if (!m_favorites)
        return false;
    QStringList &list = *m_favorites->favoriteMeditations;
    if (list.contains(meditationId) == favorite)
        return false;
    // The check above keeps append from adding an id twice; removeAll also takes out repeats that
    // came in with the profile.
    if (favorite)
        list.append(meditationId);
    else
        list.removeAll(meditationId);
    return true;
}

void AccountFavorites::clear()
{
    m_favorites = dz::Favorites{};
}

void AccountFavorites::takeFrom(const UserProfile &profile)
{
    dz::Favorites favorites;
    if (profile.favoriteMeditations)
        favorites.favoriteMeditations = profile.favoriteMeditations;
    m_favorites = std::move(favorites);
}

std::optional<QList<QPair<QString, QString>>> AccountFavorites::submissionForm() const
{
    if (!m_favorites)
        return std::nullopt;
    return QList<QPair<QString, QString>>{{QStringLiteral("favorites"), m_favorites->toCompactJson()}};
}

} // namespace dz
