/*
 * Decides whether a cached audio file must stay by comparing its path with those of the
 * backgrounds and then the meditations. One matching record that should be cached is enough.
 */
#include "CatalogueKeptAudioFiles.h"

#include "catalogue/DataManager.h"

namespace dz {

bool CatalogueKeptAudioFiles::IsAudioFileKept(const QString &cachedAudioPath) const
{
    if (cachedAudioPath.isEmpty())
        return false;
    for (const Background &background : m_catalogue.GetBackgrounds())
        if (background.CachedAudioPath() == cachedAudioPath && background.ShouldCache())
            return true;
    for (const Meditation &meditation : m_catalogue.GetMeditations())
        if (meditation.CachedAudioPath() == cachedAudioPath && meditation.ShouldCache())
            return true;
    return false;
}

} // namespace dz
