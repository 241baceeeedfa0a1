#pragma once
#include "FakeAudioDecoder.h"
#include "FakeHttpClient.h"
#include "FakeLocalNotifications.h"
#include "FakeWallClock.h"
#include "MemoryCredentialStore.h"
#include "MemorySettingsStore.h"

#include "core/FrameLoop.h"
#include "core/Platform.h"
#include "platform/storage/DataDirectory.h"
#include "platform/system/InlineTaskRunner.h"
#include "platform/storage/FileWriter.h"
#include "platform/system/ImageDecoder.h"
#include "platform/system/NullAudioSystem.h"

#include <QTemporaryDir>

// Everything a manager needs, faked where it matters: virtual time, scripted
// HTTP, in-memory settings and credentials, a real data directory in a fresh
// temporary folder, the real file writer and picture decoder (off the main loop, as in the
// app), a scripted audio decoder and an audio system without a device. Declare it before the
// objects under test so it outlives them.
class TestPlatform {
public:
    TestPlatform();

    // Pointers to the members below, with serverUrl "https://server.test" and
    // contentHost "https://content.test" (change `config` first to vary them).
    dz::Platform platform();

    dz::FrameLoop loop{dz::FrameLoop::Mode::Manual};
    FakeHttpClient http{&loop};
    MemorySettingsStore settings;
    MemoryCredentialStore credentials;
    QTemporaryDir tempDir;
    dz::DataDirectory dataDir{tempDir.path()};
    dz::NullAudioSystem audio;
    dz::InlineTaskRunner tasks;
    dz::FileWriter files{tasks};
    dz::ImageDecoder images{tasks};
    FakeAudioDecoder audioDecoder;
    FakeWallClock clock;
    FakeLocalNotifications notifications{&clock};
    dz::AppConfig config;
};
