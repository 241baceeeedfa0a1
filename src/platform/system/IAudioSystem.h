#pragma once

namespace dz {

// Output configuration of the audio system. Start-up reads it, changes the
// sample rate to 44100 Hz and resets the system with it.
struct AudioConfiguration {
    int sampleRate = 48000;
    int speakerMode = 2; // channels
    int dspBufferSize = 1024;
    int numRealVoices = 32;
    int numVirtualVoices = 512;
    bool operator==(const AudioConfiguration &) const = default;
};

class IAudioSystem {
public:
    virtual ~IAudioSystem() = default;
    virtual AudioConfiguration configuration() const = 0;
    virtual bool reset(const AudioConfiguration &configuration) = 0;
};

} // namespace dz
