#pragma once
#include "ScreenInterfaces.h"
#include "core/Platform.h"
#include "protocol/KeptAudioFiles.h"
#include "session/CongratulationsCanvas.h"
#include "session/MeditationCanvas.h"

#include <memory>

namespace dz {

class UserInterfaceManager;
struct ScreenTemplates;

// Adds the player's and the completion screen's factories to the templates.
void addSessionScreenTemplates(ScreenTemplates &templates, const Platform &platform);

// The session's screens as the screen flow makes them: each back end with the flow's
// interface, wired to the flow. What they hand back to it (the end of a session, a close)
// reaches it after the current event, since the flow destroys the screen it is told about.

// The kept-file check of a player, made before the player and destroyed after it (and after
// the slots, which consult it in their clean-up).
struct PlayerKeptFiles {
    std::unique_ptr<KeptAudioFiles> kept;
};

class PlayerScreen : private PlayerKeptFiles, public MeditationCanvas, public IPlayerScreen {
public:
    // kept: which audio files stay on the device, for this player alone.
    PlayerScreen(UserInterfaceManager &ui, const Platform &platform, std::unique_ptr<KeptAudioFiles> kept);
    ~PlayerScreen() override;
    QCoro::Task<> LoadBackground(const Meditation &meditation) override;
    void Initialize(Meditation &meditation, Background *background) override;
};

class CongratulationsScreen : public CongratulationsCanvas, public ICongratulationsScreen {
public:
    CongratulationsScreen(UserInterfaceManager &ui, const Platform &platform);
    QCoro::Task<> Initialize(const Meditation &meditation) override;
    void StartAnimations() override { CongratulationsCanvas::StartAnimations(); }
};

} // namespace dz
