#pragma once
#include "core/IManager.h"
#include "core/StepsFwd.h"
#include "platform/system/ILoadingIndicator.h"
#include "screens/ScreenServices.h"
#include "ui/UiElement.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

class QQmlEngine;
class QJSEngine;

namespace dz {

class AccountPanel;
class ApplicationLoader;
class CongratulationsCanvas;
struct OnApplicationLoadedEvent;
class LoadingScreen;
class MeditationCanvas;
class ReminderPanel;
class ResetPasswordCanvas;
class WelcomeCanvas;
class Meditation;
class NavigationCanvas;
class NewSessionsCanvas;
class UserInterfaceManager;

// The templates of the top-level screens that other folders build, and of the
// account tab's panel (the composition root fills them; tests fill them with stand-ins).
// A factory that is empty or makes nothing leaves a blank screen.
struct ScreenTemplates {
    using Factory = std::function<UiElement *(UserInterfaceManager &)>;
    Factory welcome; // a UiElement that is an IWelcomeScreen
    Factory player; // ... an IPlayerScreen
    Factory congratulations; // ... an ICongratulationsScreen
    Factory resetPassword; // ... an IResetPasswordScreen
    Factory accountPanel; // a UiElement inside the navigation screen
};

// Owns the top-level screens and the order in which they appear: splash at
// start, welcome until the terms are accepted, the navigation screen, the
// new-sessions screen on top for a returning user, the player with the loading
// overlay, congratulations, and the password-reset screen from a link.
// QML shows whatever it currently holds (src/flow/Main.qml, one fixed stacking order),
// each screen with its own type. The screens' back ends report what the user asked for
// by signals, and the flow acts on them.
class UserInterfaceManager : public QObject, public IManager, public ILoadingIndicator {
    Q_OBJECT
    Q_INTERFACES(dz::IManager)
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("screens/LoadingScreen.h")
    Q_MOC_INCLUDE("screens/NavigationCanvas.h")
    Q_MOC_INCLUDE("screens/NewSessionsCanvas.h")
    Q_MOC_INCLUDE("session/MeditationCanvas.h")
    Q_MOC_INCLUDE("session/CongratulationsCanvas.h")
    Q_MOC_INCLUDE("account_screens/WelcomeCanvas.h")
    Q_MOC_INCLUDE("account_screens/ResetPasswordCanvas.h")
    Q_MOC_INCLUDE("account_screens/AccountPanel.h")
    Q_MOC_INCLUDE("reminders/ReminderPanel.h")
    Q_PROPERTY(dz::UiElement *splash READ splash NOTIFY splashChanged)
    Q_PROPERTY(dz::LoadingScreen *loading READ loading CONSTANT)
    Q_PROPERTY(dz::WelcomeCanvas *welcome READ welcomeScreen NOTIFY welcomeChanged)
    Q_PROPERTY(dz::NavigationCanvas *navigation READ navigation NOTIFY navigationChanged)
    Q_PROPERTY(dz::AccountPanel *accountPanel READ accountPanel NOTIFY navigationChanged)
    Q_PROPERTY(dz::ReminderPanel *reminderPanel READ reminderPanel NOTIFY navigationChanged)
    Q_PROPERTY(dz::NewSessionsCanvas *newSessions READ newSessions NOTIFY newSessionsChanged)
    Q_PROPERTY(dz::MeditationCanvas *player READ playerScreen NOTIFY playerChanged)
    Q_PROPERTY(dz::CongratulationsCanvas *congratulations READ congratulationsScreen NOTIFY congratulationsChanged)
    Q_PROPERTY(dz::ResetPasswordCanvas *resetPassword READ resetPasswordScreen NOTIFY resetPasswordChanged)
    Q_PROPERTY(bool showFrameTimes READ showFrameTimes WRITE setShowFrameTimes NOTIFY showFrameTimesChanged)
    // The app-wide line while the server cannot be reached (no network, an address that is not
    // found, a server that does not answer); empty while it answers.
    Q_PROPERTY(QString connectionText READ connectionText NOTIFY connectionChanged)
public:
    static inline UserInterfaceManager *Instance = nullptr;
    static constexpr float WELCOME_TIME = 1.5f;
    static constexpr float FADE_OUT_TIME = 0.75f;
    static inline const QString TERMS_ACCEPTED = QStringLiteral("TERMS_ACCEPTED");
    static inline const QString LAST_START = QStringLiteral("LAST_START");
    static inline const QString START_MEDITATION_EVENT = QStringLiteral("StartMeditation");

    UserInterfaceManager(ScreenServices services, ScreenTemplates templates = {}, QObject *parent = nullptr);
    ~UserInterfaceManager() override;

    // QML's way in: the live manager, owned by C++.
    static UserInterfaceManager *create(QQmlEngine *, QJSEngine *engine);

    QCoro::Task<bool> Initialize() override;
    void OnAppLoaded(dz::ApplicationLoader *sender, const dz::OnApplicationLoadedEvent &event);
    // The start-up sequence (runs on, the caller does not wait).
    Steps LoadScreens();
    QCoro::Task<> WaitForDataManager();

    Q_INVOKABLE void OpenWelcomeScreen();
    Q_INVOKABLE void CloseWelcomeScreen();
    // The browsing screens and the player name a meditation by its id; the flow finds its
    // record once and hands that on (an id the catalogue does not know does nothing, and the
    // end of a session with one closes the player).
    void ShowMeditationDescription(const QString &meditationId);
    void PlayMeditation(const QString &meditationId);
    Q_INVOKABLE void CloseMeditation();
    void EndMeditation(bool reviewEligable, const QString &meditationId, bool showAchievements);
    void OpenCongratulationsScreen(const Meditation &meditation);
    Q_INVOKABLE void CloseCongratulationsScreen();
    Q_INVOKABLE void ShowResetPasswordScreen(const QString &id);
    Q_INVOKABLE void CloseResetPasswordScreen();
    Q_INVOKABLE void CloseNewSessionsCanvas();
    Q_INVOKABLE void ResetNavigation();
    // Not counted: one hide undoes any number of shows.
    Q_INVOKABLE void ShowLoadingScreen() override;
    Q_INVOKABLE void HideLoadingScreen() override;

    // The picture that stands in for a missing image; never freed.
    const QImage *NoImageTexture() const { return &m_noImageTexture; }
    const ScreenServices &services() const { return m_services; }
    const ScreenTemplates &templates() const { return m_templates; }

    UiElement *splash() const { return m_splash.get(); }
    LoadingScreen *loading() const { return m_loading.get(); }
    UiElement *welcome() const { return m_welcome.get(); }
    NavigationCanvas *navigation() const { return m_navigation.get(); }
    NewSessionsCanvas *newSessions() const { return m_newSessions.get(); }
    UiElement *player() const { return m_player.get(); }
    UiElement *congratulations() const { return m_congratulations.get(); }
    UiElement *resetPassword() const { return m_resetPassword.get(); }
    // The same screens with their own types, for QML (null for a stand-in).
    WelcomeCanvas *welcomeScreen() const;
    MeditationCanvas *playerScreen() const;
    CongratulationsCanvas *congratulationsScreen() const;
    ResetPasswordCanvas *resetPasswordScreen() const;
    AccountPanel *accountPanel() const;
    ReminderPanel *reminderPanel() const;

    QString connectionText() const;
    bool showFrameTimes() const { return m_showFrameTimes; }
    void setShowFrameTimes(bool show);

    double StartTime = 0.0;
    bool FirstTime = false;
    bool SeenLatestMeditations = false;

signals:
    void splashChanged();
    void welcomeChanged();
    void navigationChanged();
    void newSessionsChanged();
    void playerChanged();
    void congratulationsChanged();
    void resetPasswordChanged();
    void showFrameTimesChanged();
    void connectionChanged();

private:
    template<typename T>
    using Owned = std::unique_ptr<T>;
    template<typename T>
    void remove(Owned<T> &screen, void (UserInterfaceManager::*changed)());
    UiElement *make(const ScreenTemplates::Factory &factory, const char *what);
    Steps playAfterBackground(QPointer<UiElement> player, Meditation *meditation);
    Steps congratulateWhenReady(QPointer<UiElement> screen, const Meditation *meditation);
    FrameLoop *loop() const;
    // The catalogue's record of a meditation, or null.
    static Meditation *findMeditation(const QString &meditationId);

    ScreenServices m_services;
    ScreenTemplates m_templates;
    QImage m_noImageTexture;
    Owned<UiElement> m_splash;
    Owned<LoadingScreen> m_loading;
    Owned<UiElement> m_welcome;
    Owned<NavigationCanvas> m_navigation;
    Owned<NewSessionsCanvas> m_newSessions;
    Owned<UiElement> m_player;
    Owned<UiElement> m_congratulations;
    Owned<UiElement> m_resetPassword;
    QMetaObject::Connection m_loaded;
    bool m_showFrameTimes = false;
};

// The designed picture for a missing image: a quiet gradient with a soft circle.
QImage makeNoImageTexture();

} // namespace dz
