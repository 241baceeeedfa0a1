#pragma once
#include "ScreenServices.h"
#include "core/IManager.h"
#include "core/StepsFwd.h"
#include "platform/ILoadingIndicator.h"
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

class ApplicationLoader;
struct OnApplicationLoadedEvent;
class LoadingScreen;
class Meditation;
class NavigationCanvas;
class NewSessionsCanvas;
class UserInterfaceManager;

// The templates of the top-level screens that other folders build, and of the
// account tab's panel. An empty factory gets the plain stand-in.
struct ScreenTemplates {
    using Factory = std::function<UiElement *(UserInterfaceManager &)>;
    Factory welcome;          // a UiElement that is an IWelcomeScreen
    Factory player;           // ... an IPlayerScreen
    Factory congratulations;  // ... an ICongratulationsScreen
    Factory resetPassword;    // ... an IResetPasswordScreen
    Factory accountPanel;     // a UiElement inside the navigation screen
};

// Owns the top-level screens and the order in which they appear: splash at
// start, welcome until the terms are accepted, the navigation screen, the
// new-sessions screen on top for a returning user, the player with the loading
// overlay, congratulations, and the password-reset screen from a link.
// QML shows whatever it currently holds (qml/Main.qml, one fixed stacking order).
class UserInterfaceManager : public QObject, public IManager, public ILoadingIndicator {
    Q_OBJECT
    Q_INTERFACES(dz::IManager)
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("LoadingScreen.h")
    Q_MOC_INCLUDE("NavigationCanvas.h")
    Q_MOC_INCLUDE("NewSessionsCanvas.h")
    Q_PROPERTY(dz::UiElement *splash READ splash NOTIFY splashChanged)
    Q_PROPERTY(dz::LoadingScreen *loading READ loading CONSTANT)
    Q_PROPERTY(dz::UiElement *welcome READ welcome NOTIFY welcomeChanged)
    Q_PROPERTY(dz::NavigationCanvas *navigation READ navigation NOTIFY navigationChanged)
    Q_PROPERTY(dz::NewSessionsCanvas *newSessions READ newSessions NOTIFY newSessionsChanged)
    Q_PROPERTY(dz::UiElement *player READ player NOTIFY playerChanged)
    Q_PROPERTY(dz::UiElement *congratulations READ congratulations NOTIFY congratulationsChanged)
    Q_PROPERTY(dz::UiElement *resetPassword READ resetPassword NOTIFY resetPasswordChanged)
    Q_PROPERTY(bool showFrameTimes READ showFrameTimes WRITE setShowFrameTimes NOTIFY showFrameTimesChanged)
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
    void ShowMeditationDescription(const Meditation &meditation);
    void PlayMeditation(const Meditation &meditation);
    Q_INVOKABLE void CloseMeditation();
    void EndMeditation(bool reviewEligable, const Meditation &meditation, bool showAchievements);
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

private:
    template<typename T>
    using Owned = std::unique_ptr<T>;
    template<typename T>
    void remove(Owned<T> &screen, void (UserInterfaceManager::*changed)());
    UiElement *make(const ScreenTemplates::Factory &factory, const std::function<UiElement *()> &standIn);
    Steps playAfterBackground(QPointer<UiElement> player, const Meditation *meditation);
    Steps congratulateWhenReady(QPointer<UiElement> screen, const Meditation *meditation);
    FrameLoop *loop() const;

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
