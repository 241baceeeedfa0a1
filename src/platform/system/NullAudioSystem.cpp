/*
 * Accepts whatever configuration it is given: the newest becomes current, each one joins the
 * history, and the result is success every time.
 */
#include "platform/system/NullAudioSystem.h"
#include "platform/PlatformLog.h"

namespace dz {

bool NullAudioSystem::reset(const AudioConfiguration &configuration)
{
    m_configuration = configuration;
    m_resets.append(configuration);
    qCInfo(lcPlatform) << "Audio output without a device, reset to" << configuration.sampleRate << "Hz,"
                       << configuration.speakerMode << "channels";
    return true;
}

} // namespace dz
