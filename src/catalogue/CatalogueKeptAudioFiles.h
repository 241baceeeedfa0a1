#pragma once
#include "protocol/KeptAudioFiles.h"

namespace dz {

class DataManager;

// The audio files the catalogue keeps on the device: every background track's (always kept), and
// those of meditations with the keep-on-device mark. An unguided piece shares its file with the
// background track of the same name, so that file must outlive the piece.
class CatalogueKeptAudioFiles : public KeptAudioFiles {
public:
    // Not owned; it outlives the player that asks.
    explicit CatalogueKeptAudioFiles(DataManager &catalogue) : m_catalogue(catalogue) { }
    bool IsAudioFileKept(const QString &cachedAudioPath) const override;

private:
    DataManager &m_catalogue;
};

} // namespace dz
