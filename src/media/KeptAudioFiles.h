#pragma once
#include <QString>

namespace dz {

// Whether a track that stays on the device uses the audio file at this path: any background
// track (always kept), or a meditation with the keep-on-device mark. An unguided piece shares
// its file with the background track of the same name, so that file must outlive the piece.
bool IsAudioFileKept(const QString &cachedAudioPath);

} // namespace dz
