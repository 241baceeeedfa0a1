/*
 * Wires the test services into the platform struct that managers take.
 */
#include "TestPlatform.h"

TestPlatform::TestPlatform()
{
    // By now dataDir has already been built from this folder's path.
    Q_ASSERT(tempDir.isValid());
    config.serverUrl = QStringLiteral("https://server.test");
    config.contentHost = QStringLiteral("https://content.test");
}

dz::Platform TestPlatform::platform()
{
    dz::Platform p;
    p.frames = &loop;
    p.settings = &settings;
    p.credentials = &credentials;
    p.dataDir = &dataDir;
    p.http = &http;
    p.audio = &audio;
    p.tasks = &tasks;
    p.audioDecoder = &audioDecoder;
    p.files = &files;
    p.images = &images;
    p.clock = &clock;
    p.notifications = &notifications;
    // Copied, unlike the pointers above: later changes to `config` need another platform() call.
    p.config = config;
    return p;
}
