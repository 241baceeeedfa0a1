/*
 * Moves the app from one top-level screen to the next by filling and emptying one owning slot per
 * screen. Initialize makes the splash and the loading overlay; the loader's OnLoaded then starts
 * LoadScreens, which stops at the welcome screen until the terms are accepted and is run again by
 * CloseWelcomeScreen. Replaceable screens leave through remove() and come from make() or a direct
 * construction, followed by a change signal that makes QML read the slot again. Playing and
 * congratulating wait for the new screen to load, so after the wait they check that it still sits
 * in its slot.
 */
#include "UserInterfaceManager.h"

#include "FlowLog.h"
#include "ScreenInterfaces.h"
#include "account_screens/AccountPanel.h"
#include "account_screens/ResetPasswordCanvas.h"
#include "account_screens/WelcomeCanvas.h"
#include "reminders/ReminderPanel.h"
#include "screens/LoadingScreen.h"
#include "screens/NavigationCanvas.h"
#include "screens/NewSessionsCanvas.h"
#include "session/CongratulationsCanvas.h"
#include "session/MeditationCanvas.h"
#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "core/ApplicationLoader.h"
#include "core/FrameLoop.h"
#include "core/Waits.h"
#include "platform/system/IAnalytics.h"
#include "platform/storage/ISettingsStore.h"
#include "protocol/client/ServerConnection.h"
#include "ui/Fades.h"

#include <QDateTime>
#include <QJSEngine>
#include <QPainter>
#include <QRadialGradient>

namespace dz {

UserInterfaceManager::UserInterfaceManager(ScreenServices services, ScreenTemplates templates, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_templates(std::move(templates)),
      m_noImageTexture(makeNoImageTexture())
{
    Q_ASSERT_X(m_services.frames, "UserInterfaceManager", "the screens run on the frame loop they are given");
    // LoadScreens calls nowUtc unchecked, so an unset clock falls back to the system time in whole
    // seconds.
    if (!m_services.nowUtc)
        m_services.nowUtc = [] { return QDateTime::currentSecsSinceEpoch(); };
    if (m_services.connection)
        connect(m_services.connection, &ServerConnection::stateChanged, this, &UserInterfaceManager::connectionChanged);
}

QString UserInterfaceManager::connectionText() const
{
    return m_services.connection ? m_services.connection->text() : QString();
}

UserInterfaceManager::~UserInterfaceManager()
{
    // Goes first, so that a late OnLoaded cannot start LoadScreens while the screens are being
    // torn down.
    disconnect(m_loaded);
    // Screens go before the manager they call.
    m_newSessions.reset();
    m_player.reset();
    m_congratulations.reset();
    m_resetPassword.reset();
    m_welcome.reset();
    m_navigation.reset();
    m_splash.reset();
    m_loading.reset();
    // Given up last: code that runs while the screens are destroyed can still find the manager
    // through Instance.
    releaseSingletonPlace(Instance, this);
}

UserInterfaceManager *UserInterfaceManager::create(QQmlEngine *, QJSEngine *engine)
{
    Q_ASSERT_X(Instance, "UserInterfaceManager", "the screens are loaded after the managers are made");
    // The QML engine takes ownership of a singleton returned from create() unless told otherwise,
    // and would then delete the manager along with itself.
    QJSEngine::setObjectOwnership(Instance, QJSEngine::CppOwnership);
    Q_UNUSED(engine);
    return Instance;
}

FrameLoop *UserInterfaceManager::loop() const
{
    return m_services.frames;
}

QCoro::Task<bool> UserInterfaceManager::Initialize()
{
    // LoadScreens measures the splash's minimum time from here, so loading counts towards it.
    StartTime = loop()->realtime();
    if (ApplicationLoader::Instance)
        m_loaded = connect(ApplicationLoader::Instance, &ApplicationLoader::OnLoaded, this,
                           &UserInterfaceManager::OnAppLoaded);
    takeSingletonPlace(Instance, this);
    if (m_services.background)
        m_services.background->KeepRunningInBackground();
    m_splash = std::make_unique<UiElement>();
    m_splash->setObjectName(QStringLiteral("SplashScreen"));
    emit splashChanged();
    // The loading property has no change signal, so QML that read it before this point would not
    // learn of the overlay. It is kept for the manager's whole life and only shown or hidden.
    m_loading = std::make_unique<LoadingScreen>(loop());
    m_loading->Hide();
    co_return true;
}

void UserInterfaceManager::OnAppLoaded(ApplicationLoader *, const OnApplicationLoadedEvent &)
{
    LoadScreens();
}

QCoro::Task<> UserInterfaceManager::WaitForDataManager()
{
    const auto ready = [] { return DataManager::Instance && DataManager::Instance->Initialized(); };
    co_await waitUntil(this, ready, loop());
}

// Can run twice in one session: once after loading, and again when the terms are accepted. The
// second run finds the terms setting at 1 and goes on to the navigation screen.
Steps UserInterfaceManager::LoadScreens()
{
    if (m_splash) {
        // Keeps the splash up for at least WELCOME_TIME. If loading took 0.6 s, the wait is 1.5 -
        // 0.6 = 0.9 s; if it took 2 s, there is none.
        const double since = loop()->realtime() - StartTime;
        if (since < WELCOME_TIME)
            co_await waitSeconds(this, WELCOME_TIME - since, loop());
        QPointer<UserInterfaceManager> self(this);
        // The fade is not awaited: the steps below go on under the fading splash, which is removed
        // in the callback. The callback holds a QPointer because it may run after the manager is
        // gone.
        FadeOut(
            m_splash.get(), FADE_OUT_TIME,
            [self] {
                if (self)
                    self->remove(self->m_splash, &UserInterfaceManager::splashChanged);
            },
            loop());
    }

    // The screens below take the catalogue by reference, so Instance must exist and be initialized
    // before they are built.
    const auto ready = [] { return DataManager::Instance && DataManager::Instance->Initialized(); };
    co_await waitUntil(this, ready, loop());

    // A missing setting reads as 0, so a fresh install lands here. Both flags outlast this run and
    // keep the new-sessions screen away when LoadScreens runs again after the acceptance.
    if (m_services.settings->getInt(TERMS_ACCEPTED, 0) != 1) {
        FirstTime = true;
        SeenLatestMeditations = true;
        if (!m_welcome)
            OpenWelcomeScreen();
        co_return;
    }

    remove(m_welcome, &UserInterfaceManager::welcomeChanged);

    // Built and connected once; a later run reuses it, which keeps its state and avoids a second
    // set of connections.
    if (!m_navigation) {
        m_navigation =
            std::make_unique<NavigationCanvas>(m_services, *DataManager::Instance, AuthenticationManager::Instance,
                                               make(m_templates.accountPanel, "account panel"));
        connect(m_navigation.get(), &NavigationCanvas::descriptionRequested, this,
                &UserInterfaceManager::ShowMeditationDescription);
        connect(m_navigation.get(), &NavigationCanvas::playRequested, this, &UserInterfaceManager::PlayMeditation);
        emit navigationChanged();
    }
    m_navigation->Show();

    // The flag is set before the list is looked at, so the check is made once per manager even
    // when nothing is new.
    if (!FirstTime && !SeenLatestMeditations) {
        SeenLatestMeditations = true;
        const QList<Meditation *> fresh = DataManager::Instance->GetNewMeditations();
        if (!fresh.isEmpty()) {
            remove(m_newSessions, &UserInterfaceManager::newSessionsChanged);
            m_newSessions = std::make_unique<NewSessionsCanvas>(m_services, *DataManager::Instance);
            connect(m_newSessions.get(), &NewSessionsCanvas::descriptionRequested, this,
                    &UserInterfaceManager::ShowMeditationDescription);
            connect(m_newSessions.get(), &NewSessionsCanvas::closeRequested, this,
                    &UserInterfaceManager::CloseNewSessionsCanvas);
            emit newSessionsChanged();
            m_newSessions->Show();
            // CloseNewSessionsCanvas shows the navigation screen again.
            m_navigation->Hide();
            m_newSessions->Initialize(fresh);
        }
    }

    // Written after GetNewMeditations, so during that call the store still holds the previous
    // start's time. The welcome path returns earlier and leaves it untouched.
    m_services.settings->setString(LAST_START, QString::number(m_services.nowUtc()));
    m_services.settings->save();
}

// Empties the slot, emits the change while the getter already returns null, and destroys the
// screen when the local goes out of scope. An empty slot emits nothing, so callers need not check
// first.
template<typename T>
void UserInterfaceManager::remove(Owned<T> &screen, void (UserInterfaceManager::*changed)())
{
    if (!screen)
        return;
    // QML lets go of the screen before it is destroyed.
    Owned<T> gone = std::move(screen);
    emit(this->*changed)();
}

// Never returns null, so callers use the result unchecked; they also take over its ownership. An
// empty factory and one that returns null are treated alike.
UiElement *UserInterfaceManager::make(const ScreenTemplates::Factory &factory, const char *what)
{
    if (UiElement *screen = factory ? factory(*this) : nullptr)
        return screen;
    // A build without that screen: a blank one takes its place, which the flow shows and
    // hides but cannot act through.
    qCCritical(lcFlow) << "No" << what << "screen is made; a blank one stands in";
    return new UiElement;
}

void UserInterfaceManager::OpenWelcomeScreen()
{
    remove(m_welcome, &UserInterfaceManager::welcomeChanged);
    m_welcome.reset(make(m_templates.welcome, "welcome"));
    m_welcome->Show();
    emit welcomeChanged();
}

void UserInterfaceManager::CloseWelcomeScreen()
{
    // Must be stored before LoadScreens, which reads it to get past the welcome screen and then
    // removes that screen itself.
    m_services.settings->setInt(TERMS_ACCEPTED, 1);
    m_services.settings->save();
    LoadScreens();
}

Meditation *UserInterfaceManager::findMeditation(const QString &meditationId)
{
    return DataManager::Instance ? DataManager::Instance->GetMeditation(meditationId) : nullptr;
}

void UserInterfaceManager::ShowMeditationDescription(const QString &meditationId)
{
    Meditation *meditation = findMeditation(meditationId);
    if (!meditation)
        return;
    // Also shows the navigation screen, in which the description opens.
    CloseNewSessionsCanvas();
    if (m_navigation)
        m_navigation->ShowDescription(*meditation);
}

void UserInterfaceManager::PlayMeditation(const QString &meditationId)
{
    Meditation *found = findMeditation(meditationId);
    if (!found)
        return;
    Meditation &meditation = *found;
    CloseNewSessionsCanvas();
    remove(m_player, &UserInterfaceManager::playerChanged);
    if (m_services.analytics)
        m_services.analytics->LogEvent(START_MEDITATION_EVENT, {{QStringLiteral("id"), meditation.id}});
    m_player.reset(make(m_templates.player, "player"));
    // Stays hidden behind the loading overlay until playAfterBackground has its background.
    m_player->Hide();
    emit playerChanged();
    ShowLoadingScreen();
    playAfterBackground(m_player.get(), &meditation);
}

// The player may be destroyed during the wait, so it is held by a QPointer, which turns null then.
// IPlayerScreen is no base of UiElement, hence the dynamic_cast across to it.
Steps UserInterfaceManager::playAfterBackground(QPointer<UiElement> player, Meditation *meditation)
{
    auto *screen = dynamic_cast<IPlayerScreen *>(player.data());
    if (!screen) {
        qCCritical(lcFlow) << "The player template does not make a player screen";
        co_return;
    }
    co_await screen->LoadBackground(*meditation);
    // A newer PlayMeditation (or CloseMeditation) removed this player meanwhile.
    if (!player || player != m_player.get())
        co_return;
    HideLoadingScreen();
    if (m_navigation) {
        m_navigation->CloseDescription();
        m_navigation->Hide();
    }
    player->Show();
    // May be null, without a catalogue or when GetBackground returns none; the player is
    // initialized either way.
    Background *background =
        DataManager::Instance ? DataManager::Instance->GetBackground(meditation->defaultBackgroundAudio) : nullptr;
    screen->Initialize(*meditation, background);
}

// Emptying the slot also calls off a start that is still loading: playAfterBackground no longer
// finds its player there and stops.
void UserInterfaceManager::CloseMeditation()
{
    if (m_navigation)
        m_navigation->Show();
    remove(m_player, &UserInterfaceManager::playerChanged);
}

// With achievements the player is left open here, and congratulateWhenReady closes it once the
// next screen is ready. An unknown id closes the player and asks for no review.
void UserInterfaceManager::EndMeditation(bool reviewEligable, const QString &meditationId, bool showAchievements)
{
    const Meditation *meditation = findMeditation(meditationId);
    if (!meditation) {
        CloseMeditation();
        return;
    }
    if (showAchievements)
        OpenCongratulationsScreen(*meditation);
    else
        CloseMeditation();
    if (reviewEligable && m_services.storeReview)
        m_services.storeReview->RequestReview();
}

void UserInterfaceManager::OpenCongratulationsScreen(const Meditation &meditation)
{
    remove(m_congratulations, &UserInterfaceManager::congratulationsChanged);
    m_congratulations.reset(make(m_templates.congratulations, "congratulations"));
    m_congratulations->Hide();
    emit congratulationsChanged();
    congratulateWhenReady(m_congratulations.get(), &meditation);
}

Steps UserInterfaceManager::congratulateWhenReady(QPointer<UiElement> screen, const Meditation *meditation)
{
    auto *congratulations = dynamic_cast<ICongratulationsScreen *>(screen.data());
    if (!congratulations) {
        qCCritical(lcFlow) << "The congratulations template does not make a congratulations screen";
        co_return;
    }
    co_await congratulations->Initialize(*meditation);
    // Closed or replaced during the wait: the newer call decides what happens to the player.
    if (!screen || screen != m_congratulations.get())
        co_return;
    // Only now does the player go, so it stays in view while the congratulations load. The
    // navigation screen is shown again underneath.
    CloseMeditation();
    screen->Show();
    congratulations->StartAnimations();
}

void UserInterfaceManager::CloseCongratulationsScreen()
{
    remove(m_congratulations, &UserInterfaceManager::congratulationsChanged);
}

void UserInterfaceManager::ShowResetPasswordScreen(const QString &id)
{
    remove(m_resetPassword, &UserInterfaceManager::resetPasswordChanged);
    m_resetPassword.reset(make(m_templates.resetPassword, "reset-password"));
    m_resetPassword->Show();
    emit resetPasswordChanged();
    if (auto *screen = dynamic_cast<IResetPasswordScreen *>(m_resetPassword.get()))
        screen->Initialize(id);
    else
        qCCritical(lcFlow) << "The reset-password template does not make a reset-password screen";
}

void UserInterfaceManager::CloseResetPasswordScreen()
{
    remove(m_resetPassword, &UserInterfaceManager::resetPasswordChanged);
    // With the welcome screen still open, the user returns to its login; otherwise the cast gives
    // null and whatever lies beneath stays as it is.
    if (auto *welcome = dynamic_cast<IWelcomeScreen *>(m_welcome.get()))
        welcome->ShowLogin();
}

// Safe to call with no such screen open: the navigation screen is then simply shown, as the
// description and play paths rely on.
void UserInterfaceManager::CloseNewSessionsCanvas()
{
    remove(m_newSessions, &UserInterfaceManager::newSessionsChanged);
    if (m_navigation)
        m_navigation->Show();
}

void UserInterfaceManager::ResetNavigation()
{
    if (m_navigation)
        m_navigation->RefreshHome();
}

void UserInterfaceManager::ShowLoadingScreen()
{
    if (m_loading)
        m_loading->Show();
}

void UserInterfaceManager::HideLoadingScreen()
{
    if (m_loading)
        m_loading->Hide();
}

// Null when the slot is empty or holds another type, such as a blank from make(). The typed
// getters below work the same way.
WelcomeCanvas *UserInterfaceManager::welcomeScreen() const
{
    return qobject_cast<WelcomeCanvas *>(m_welcome.get());
}

MeditationCanvas *UserInterfaceManager::playerScreen() const
{
    return qobject_cast<MeditationCanvas *>(m_player.get());
}

CongratulationsCanvas *UserInterfaceManager::congratulationsScreen() const
{
    return qobject_cast<CongratulationsCanvas *>(m_congratulations.get());
}

ResetPasswordCanvas *UserInterfaceManager::resetPasswordScreen() const
{
    return qobject_cast<ResetPasswordCanvas *>(m_resetPassword.get());
}

AccountPanel *UserInterfaceManager::accountPanel() const
{
    return m_navigation ? qobject_cast<AccountPanel *>(m_navigation->accountPanel()) : nullptr;
}

// Needs the navigation screen, a real AccountPanel in it and a ReminderPanel in that; a gap at any
// step gives null.
ReminderPanel *UserInterfaceManager::reminderPanel() const
{
    AccountPanel *tab = accountPanel();
    return tab ? qobject_cast<ReminderPanel *>(tab->reminderPanel()) : nullptr;
}

void UserInterfaceManager::setShowFrameTimes(bool show)
{
    if (m_showFrameTimes == show)
        return;
    m_showFrameTimes = show;
    emit showFrameTimesChanged();
}

QImage makeNoImageTexture()
{
    // A new QImage starts with undefined pixels, so the gradient has to cover the whole rectangle.
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, 256);
    ground.setColorAt(0, QColor(0x2a, 0x33, 0x4a));
    ground.setColorAt(1, QColor(0x1a, 0x20, 0x30));
    p.fillRect(image.rect(), ground);
    QRadialGradient glow(128, 118, 70);
    glow.setColorAt(0, QColor(0x8f, 0xb8, 0xde, 150));
    // Same colour at zero opacity, reached at radius 70 where the ellipse ends, so the glow has no
    // visible rim.
    glow.setColorAt(1, QColor(0x8f, 0xb8, 0xde, 0));
    p.setBrush(glow);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(128, 118), 70, 70);
    // Without this the ring would be filled with the glow a second time. Its 3-pixel pen straddles
    // radius 34, covering 32.5 to 35.5.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xc9, 0xdc, 0xee, 120), 3));
    p.drawEllipse(QPointF(128, 118), 34, 34);
    return image;
}

} // namespace dz
