#pragma once
#include "MemoryCredentialStore.h"
#include "MemorySettingsStore.h"

#include "core/FrameLoop.h"
#include "core/Platform.h"
#include "platform/storage/DataDirectory.h"
#include "platform/network/NetworkHttpClient.h"
#include "platform/system/NullAudioSystem.h"

#include <QTemporaryDir>

// The services of a manager that talks to a real server on this machine: real time, the
// real HTTP client, in-memory settings and credentials, a fresh data directory. Declare it
// before the objects under test so it outlives them.
class LoopbackPlatform {
public:
    // Pointers to the members below, with the server and content at `baseUrl`.
    dz::Platform platform(const QString &baseUrl);

    dz::FrameLoop loop{dz::FrameLoop::Mode::RealTime};
    MemorySettingsStore settings;
    MemoryCredentialStore credentials;
    QTemporaryDir tempDir;
    dz::DataDirectory dataDir{tempDir.path()};
    dz::NetworkHttpClient http;
    dz::NullAudioSystem audio;
};
