/*
 * Joins the meditation player and the congratulations screen to the screen flow and the live
 * managers. The factories at the end build them; the constructors pass services down to the
 * canvases and turn the canvases' closing signals into calls on the flow. Those calls are queued,
 * so the flow acts after the code that emitted the signal has returned, while the one made at quit
 * is direct.
 */
#include "flow/SessionScreens.h"

#include "account/AuthenticationManager.h"
#include "catalogue/CatalogueKeptAudioFiles.h"
#include "catalogue/DataManager.h"
#include "UserInterfaceManager.h"
#include "session/MprisService.h"

#include <QCoreApplication>
#include <QPointer>

namespace dz {

// The canvas is given kept.get(), so PlayerKeptFiles must come before MeditationCanvas in the
// class's list of bases: bases are built in that order, whatever is written here. They are
// destroyed in reverse, which keeps the files alive for as long as the canvas.
PlayerScreen::PlayerScreen(UserInterfaceManager &ui, const Platform &platform,
                           std::unique_ptr<KeptAudioFiles> keptFiles)
    : PlayerKeptFiles{std::move(keptFiles)},
      MeditationCanvas(platform, DataManager::Instance, AuthenticationManager::Instance, ui.services().fetchImage,
                       kept.get())
{
    QPointer<UserInterfaceManager> flow(&ui);
    connect(this, &MeditationCanvas::EndMeditation, this, [flow](bool review, Meditation *meditation, bool show) {
        // The id is copied now because the queued call runs later and should not depend on the
        // record's pointer. A null meditation gives an empty id.
        const QString id = meditation ? meditation->id : QString();
        QMetaObject::invokeMethod(
            flow,
            [flow, review, id, show] {
                if (flow)
                    flow->EndMeditation(review, id, show);
            },
            Qt::QueuedConnection);
    });
    // The desktop's media controls while this session is loaded; their Raise brings the window up.
    connect(new MprisService(this), &MprisService::raiseRequested, this, &MprisService::raiseWindows);
    // The slots hold the catalogue's records: at quit the player goes before the catalogue does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [flow] {
        // Called directly: the main event loop is ending, so a queued call might not be delivered
        // in time.
        if (flow)
            flow->CloseMeditation();
    });
}

PlayerScreen::~PlayerScreen() = default;

QCoro::Task<> PlayerScreen::LoadBackground(const Meditation &meditation)
{
    return MeditationCanvas::LoadBackground(meditation);
}

void PlayerScreen::Initialize(Meditation &meditation, Background *background)
{
    MeditationCanvas::Initialize(&meditation, background);
}

CongratulationsScreen::CongratulationsScreen(UserInterfaceManager &ui, const Platform &platform)
    : CongratulationsCanvas(platform.frames, DataManager::Instance, AuthenticationManager::Instance,
                            ui.services().fetchImage)
{
    QPointer<UserInterfaceManager> flow(&ui);
    // Queued as in the player, so the flow does not close this screen while it is still emitting
    // the signal.
    connect(this, &CongratulationsCanvas::closeRequested, this, [flow] {
        QMetaObject::invokeMethod(
            flow,
            [flow] {
                if (flow)
                    flow->CloseCongratulationsScreen();
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> CongratulationsScreen::Initialize(const Meditation &meditation)
{
    return CongratulationsCanvas::Initialize(meditation);
}

void addSessionScreenTemplates(ScreenTemplates &templates, const Platform &platform)
{
    templates.player = [platform](UserInterfaceManager &ui) -> UiElement * {
        // Made after start-up, so the catalogue is there.
        auto kept = std::make_unique<CatalogueKeptAudioFiles>(*DataManager::Instance);
        // The screen takes ownership of the kept files, so each player has its own set.
        return new PlayerScreen(ui, platform, std::move(kept));
    };
    templates.congratulations = [platform](UserInterfaceManager &ui) -> UiElement * {
        return new CongratulationsScreen(ui, platform);
    };
}

} // namespace dz
