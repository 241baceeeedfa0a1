#pragma once
#include "account/model/Favorites.h"
#include "account/model/UserProfile.h"

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace dz {

// The favourites of the current profile, and whether the home screen's favourites
// row may be out of date.
class AccountFavorites {
public:
    // Absent until the first profile load.
    const std::optional<dz::Favorites> &Favorites() const { return m_favorites; }
    bool Dirty() const { return m_dirty; }
    // True when the flag changed.
    bool setDirty(bool dirty);
    // Puts the meditation in the list or takes it out; true when the list changed (never
    // before the first profile load).
    bool setFavorite(const QString &meditationId, bool favorite);

    // A new empty list while a profile load runs.
    void clear();
    // After a profile load: the profile's very list when it has one, so a change made
    // through one shows in the other; a new empty list of its own otherwise.
    void takeFrom(const UserProfile &profile);

    // The form of "/saveFavorites": the whole list. Absent before the first profile
    // load, when sending an empty list would erase the favourites kept on the server.
    std::optional<QList<QPair<QString, QString>>> submissionForm() const;

private:
    std::optional<dz::Favorites> m_favorites;
    bool m_dirty = false;
};

} // namespace dz
