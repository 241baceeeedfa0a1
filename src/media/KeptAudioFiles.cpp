/*
 * Searches the catalogue for a track that uses the path and is marked as kept, backgrounds first,
 * then meditations.
 */
#include "KeptAudioFiles.h"

#include "catalogue/DataManager.h"

namespace dz {

bool IsAudioFileKept(const QString &cachedAudioPath)
{
    DataManager *data = DataManager::Instance;
    // Without a path or a catalogue instance, nothing counts as kept.
    if (cachedAudioPath.isEmpty() || !data)
        return false;
    for (const Background &background : data->GetBackgrounds())
        if (background.CachedAudioPath() == cachedAudioPath && background.ShouldCache())
            return true;
    for (const Meditation &meditation : data->GetMeditations())
        if (meditation.CachedAudioPath() == cachedAudioPath && meditation.ShouldCache())
            return true;
    return false;
}

} // namespace dz
