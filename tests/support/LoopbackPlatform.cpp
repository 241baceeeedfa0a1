/*
 * Fills a platform with pointers to this object's own members, so it must outlive whatever uses
 * them.
 */
#include "LoopbackPlatform.h"

dz::Platform LoopbackPlatform::platform(const QString &baseUrl)
{
    dz::Platform p;
    p.frames = &loop;
    p.settings = &settings;
    p.credentials = &credentials;
    p.dataDir = &dataDir;
    p.http = &http;
    p.audio = &audio;
    p.config.serverUrl = baseUrl;
    p.config.contentHost = baseUrl;
    return p;
}
