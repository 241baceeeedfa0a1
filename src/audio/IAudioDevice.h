#pragma once
#include <QtGlobal>
#include <limits>
#include <memory>

namespace dz {

class AudioClip;

// One voice of the mixer. All calls are made on the main thread; they are
// queued and applied by the render thread at one render boundary. Every
// command issued in one pass of the main loop (one frame) lands on the same
// boundary, so outputs started in the same frame start on the same sample.
// Getters reflect commands at once, even before the render thread applied them.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Stops the output and rewinds it to 0. The output lets go of the clip by
    // itself when the clip is unloaded or destroyed. nullptr: no clip (silent).
    virtual void setClip(AudioClip *clip) = 0;
    virtual AudioClip *clip() const = 0;
    // Looping is sample-exact: the first frame follows the last with no gap.
    virtual void setLoop(bool loop) = 0;
    virtual bool loop() const = 0;
    virtual void setVolume(float volume) = 0; // 0..1, applied from the next boundary
    virtual float volume() const = 0;
    // Seconds into the clip. Beyond a loaded looping clip's end it wraps;
    // beyond a loaded one-shot clip it clamps to the end.
    virtual void setPosition(double seconds) = 0;
    virtual double position() const = 0;

    // Starts sounding from position(); restarts if already playing. Clears
    // any stop time: set the stop time after play().
    virtual void play() = 0;
    // Holds the position. A pending stop time moves later by the length of the
    // pause (see setStopTime).
    virtual void pause() = 0;
    virtual void resume() = 0; // only a paused output resumes
    virtual void stop() = 0; // silent, position back to 0, stop time cleared
    virtual bool isPlaying() const = 0; // sounding: started and not paused/stopped
    virtual bool isPaused() const = 0;

    // Stop sounding when the audio clock reaches this time (seconds; the stop
    // sample is round(t * rate)). A time already past stops the output at the
    // next boundary. The time counts only while the output plays: while it is
    // paused, the stop time moves later with the audio clock, so a pause never
    // makes it stop before the remaining play time has sounded. A stop time
    // set while paused is measured from that moment likewise.
    // Any finite time counts, negative ones too (long past: stops at once);
    // infinity (or clearStopTime()) means none.
    virtual void setStopTime(double audioClockSeconds) = 0;
    virtual void clearStopTime() { setStopTime(std::numeric_limits<double>::infinity()); }
    // As shifted by pauses so far; infinity when there is none.
    virtual double stopTime() const = 0;

    // Mixer sample at which the output last started sounding / stopped
    // sounding (stop time, stop(), end of a one-shot clip); -1 none. play()
    // resets the stop sample to -1.
    virtual qint64 startedAtSample() const = 0;
    virtual qint64 stoppedAtSample() const = 0;
};

// The mixer (stereo float) and its audio clock.
class IAudioDevice {
public:
    virtual ~IAudioDevice() = default;
    virtual int sampleRate() const = 0; // the mixer's rate, 44100 after start-up
    virtual double audioTime() const = 0; // samplesRendered() / sampleRate(), seconds
    virtual qint64 samplesRendered() const = 0; // frames mixed so far
    virtual std::unique_ptr<AudioOutput> createOutput() = 0;
    // Hands the commands issued so far to the render thread as one batch.
    // Happens by itself once control returns to the event loop (and before an
    // offline render); call it to close a frame's batch explicitly.
    virtual void commit() = 0;
};

} // namespace dz
