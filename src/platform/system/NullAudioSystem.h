#pragma once
#include "platform/system/IAudioSystem.h"

#include <QList>

namespace dz {

// An audio system without a device: keeps the configuration it was last reset
// with, so start-up runs where no sound card exists and tests can see what was asked.
class NullAudioSystem : public IAudioSystem {
public:
    AudioConfiguration configuration() const override { return m_configuration; }
    bool reset(const AudioConfiguration &configuration) override;

    // Every configuration reset() was called with, oldest first.
    const QList<AudioConfiguration> &resets() const { return m_resets; }

private:
    AudioConfiguration m_configuration;
    QList<AudioConfiguration> m_resets;
};

} // namespace dz
