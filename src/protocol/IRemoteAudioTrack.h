#pragma once
#include <QCoro/QCoroTask>
#include <QString>

namespace dz {

// A playable catalogue record as the audio track sees it: where its audio is
// published, where it is cached on the device, the address to download from,
// and whether the file stays on the device after playing.
class IRemoteAudioTrack {
public:
    virtual ~IRemoteAudioTrack() = default;

    // The public address of the audio file.
    virtual QString AudioUrl() const = 0;
    // Absolute path of the cache file; empty when the record's file name was refused.
    virtual QString CachedAudioPath() const = 0;
    // The address to download from; empty when none can be had. Never fails.
    virtual QCoro::Task<QString> GetAudioUrl() = 0;
    // Whether the downloaded file stays on the device after playing.
    virtual bool ShouldCache() const = 0;
    // Flips the keep-on-device mark and returns the new value.
    virtual bool ToggleCacheState() = 0;
    // The record's id, for log lines.
    virtual QString TrackId() const = 0;

protected:
    IRemoteAudioTrack() = default;
    IRemoteAudioTrack(const IRemoteAudioTrack &) = default;
    IRemoteAudioTrack &operator=(const IRemoteAudioTrack &) = default;
    IRemoteAudioTrack(IRemoteAudioTrack &&) = default;
    IRemoteAudioTrack &operator=(IRemoteAudioTrack &&) = default;
};

} // namespace dz
