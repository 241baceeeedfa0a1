#pragma once
#include "audio/IAudioDecoder.h"

#include <QByteArray>

// A decoder for tests in virtual time: decodes at once, on the main thread, a made-up format that
// streams like MP3. A body is "FAKE", the number of payload bytes it announces (4 bytes, little
// endian; its "Info tag"), then the payload: each byte is kFramesPerByte mono frames of the level
// (byte - 128) / 128. Bytes without the "FAKE" mark do not decode.
class FakeAudioDecoder : public dz::IAudioDecoder {
public:
    static constexpr int kFramesPerByte = 441; // 100 bytes a second at 44.1 kHz
    static constexpr int kHeaderBytes = 8;

    std::shared_ptr<dz::IClipDecoder> createClipDecoder(std::shared_ptr<dz::ClipData> data,
                                                        dz::AudioClip *clip) override;

    // A body of `seconds` (whole hundredths) at one level (0.5: byte 192).
    static QByteArray clip(double seconds, float level = 0.5f, int rate = 44100);
    // Clips made so far.
    int created = 0;
};
