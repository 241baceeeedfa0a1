#pragma once
#include <QString>

namespace dz::textkeys {

// Text keys of the catalogue's localisation table; record keys are prefix + id.
inline const QString MEDITATION_NAME = QStringLiteral("MED_NAME_");
inline const QString MEDITATION_DESCRIPTION = QStringLiteral("MED_DESC_");
inline const QString CATEGORY = QStringLiteral("CAT_");
inline const QString LARGE_CATEGORY = QStringLiteral("CAT_LARGE_");
inline const QString MUSIC_CATEGORY = QStringLiteral("CAT_MUSIC_");
inline const QString BACKGROUND_NAME = QStringLiteral("BKG_NAME_");
inline const QString MUSIC_ALL = QStringLiteral("CAT_MUSIC_ALL");
inline const QString FAVORITES = QStringLiteral("CAT_FAVORITES");

} // namespace dz::textkeys
