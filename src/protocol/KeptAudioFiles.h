#pragma once
#include <QString>

namespace dz {

// Whether a track that stays on the device uses the audio file at this path. An unguided piece
// shares its file with the background track of the same name, which is always kept, so the
// piece's clean-up must leave that file alone. The slots get the catalogue's answer
// (catalogue/CatalogueKeptAudioFiles.h).
class KeptAudioFiles {
public:
    virtual ~KeptAudioFiles() = default;
    virtual bool IsAudioFileKept(const QString &cachedAudioPath) const = 0;
};

} // namespace dz
