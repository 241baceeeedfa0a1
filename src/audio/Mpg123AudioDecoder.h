#pragma once
#include "audio/ClipDecoder.h"
#include "audio/IAudioDecoder.h"

namespace dz {

// MP3 through libmpg123 in feed mode on the decoding pool (ClipDecoder).
class Mpg123AudioDecoder : public IAudioDecoder {
public:
    explicit Mpg123AudioDecoder(ClipDecoderOptions options = {}) : m_options(options) { }
    std::shared_ptr<IClipDecoder> createClipDecoder(std::shared_ptr<ClipData> data, AudioClip *clip) override;
    // Blocks until no decoding work is queued or running; false on time-out.
    static bool waitForIdle(int timeoutMs);
    // The decoder a clip made without one uses.
    static Mpg123AudioDecoder &standard();

private:
    ClipDecoderOptions m_options;
};

} // namespace dz
