#include "flow/AccountScreens.h"
#include "AppScreens.h"
#include "ServerFixture.h"
#include "account/AuthenticationManager.h"
#include "common/AppServices.h"
#include "core/ApplicationLoader.h"
#include "screens/LoadingScreen.h"
#include "screens/NavigationCanvas.h"

#include <QDateTime>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTemporaryDir>
#include "WindowDriver.h"

#include <QTest>

#include "flow/QmlModules.h"

using dz::server::test::Backend;
using dz::server::test::ServerFixture;

namespace {
constexpr int WAIT_MS = 30000;
}

// The app's real window against the bundled server, driven with mouse and key events: a
// first start shows the welcome screen; a new e-mail registers; the account tab shows the
// e-mail and the sign-out button; signing out hides it.
class TestAccountWindow : public QObject {
    Q_OBJECT
    QQuickWindow *window = nullptr;
    // The sign-in panels exist twice (welcome screen and tab): the driver finds the shown one.
    WindowDriver driver;

    // The app as it runs, against the server at that address, on a data directory of its own;
    // torn down in reverse: the window, the managers, the services.
    struct RunningApp {
        QTemporaryDir device;
        std::unique_ptr<dz::AppServices> services;
        dz::ScreenLoadingIndicator loading;
        std::unique_ptr<dz::ApplicationLoader> loader;
        std::unique_ptr<QQmlApplicationEngine> engine;
    };
    void start(RunningApp &app, const QString &url)
    {
        dz::AppOptions options;
        options.dataDir = app.device.path();
        options.server = url;
        options.content = url;
        app.services = std::make_unique<dz::AppServices>(options, dz::AppServices::Front::App);
        app.services->setLoadingIndicator(&app.loading);
        QCoro::waitFor(app.services->prepare());
        app.loader = std::make_unique<dz::ApplicationLoader>(
            app.services->platform().audio,
            dz::appManagerTemplates(*app.services, dz::appScreenTemplates(app.services->platform())));
        app.loader->Start();
        app.engine = std::make_unique<QQmlApplicationEngine>();
        window = driver.openMainWindow(*app.engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

private slots:
    void registersThenSignsOutThroughTheWindow()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        ServerFixture fx(Backend::Sqlite);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        fx.now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(!fx.publish(R"({"Meditations":[],"Categories":[]})").isEmpty());

        RunningApp app;
        start(app, fx.server().baseUrl());
        if (QTest::currentTestFailed())
            return;
        auto *ui = dz::UserInterfaceManager::Instance;
        QVERIFY(ui);

        // A first start: the welcome screen, once the splash has gone.
        QTRY_VERIFY_WITH_TIMEOUT(ui->welcome() && !ui->splash() && driver.shown("continueButton"), WAIT_MS);

        const QString email = QStringLiteral("window-%1@example.org").arg(QDateTime::currentMSecsSinceEpoch());
        QVERIFY(driver.click("signUpButton"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown("registerEmail"), WAIT_MS);
        QVERIFY(driver.type("registerEmail", email));
        QVERIFY(driver.type("registerPassword", QStringLiteral("a calm long password")));
        // Enter in the last field presses the panel's main button.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!ui->welcome() && ui->navigation() && ui->navigation()->isVisible(), WAIT_MS);
        QVERIFY(dz::AuthenticationManager::Instance->LoggedIn());

        QTRY_VERIFY_WITH_TIMEOUT(driver.shown("accountTab"), WAIT_MS);
        QVERIFY(driver.click("accountTab"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown("logoutButton"), WAIT_MS);
        QCOMPARE(driver.textOf("versionLabel"), QStringLiteral("Version ") + dz::applicationVersion());
        QVERIFY(driver.click("accountDetailsButton"));
        QTRY_COMPARE_WITH_TIMEOUT(driver.textOf("accountEmail"), email, WAIT_MS);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown("logoutButton"), WAIT_MS);

        // Signing out rebuilds the home screen for the new anonymous account; back on the tab
        // the sign-out button is gone.
        QVERIFY(driver.click("logoutButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!dz::AuthenticationManager::Instance->LoggedIn(), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!driver.shown("logoutButton"), WAIT_MS);
        QVERIFY(driver.click("accountTab"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown("accountDetailsButton"), WAIT_MS);
        QVERIFY(!driver.shown("logoutButton"));
    }

    // With nothing listening at the server's address the sign-in form says nothing, as with
    // any network failure, and the quiet line above the screens says why.
    void withoutTheServerTheFormStaysSilentAndTheLineSaysWhy()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const QString url = QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort());
        gone.close();

        RunningApp app;
        start(app, url);
        if (QTest::currentTestFailed())
            return;
        auto *ui = dz::UserInterfaceManager::Instance;
        QTRY_VERIFY_WITH_TIMEOUT(ui->welcome() && !ui->splash() && driver.shown("continueButton"), WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown("connectionLine"), WAIT_MS);
        QCOMPARE(ui->connectionText(), QStringLiteral("The server is not answering. Trying again shortly."));

        QVERIFY(driver.click("signInButton"));
        QTRY_VERIFY_WITH_TIMEOUT(driver.shown("loginEmail"), WAIT_MS);
        QVERIFY(driver.type("loginEmail", QStringLiteral("kim@example.org")));
        QVERIFY(driver.type("loginPassword", QStringLiteral("a calm long password")));
        bool answered = false;
        QObject::connect(
            dz::AuthenticationManager::Instance, &dz::AuthenticationManager::RequestFinished, window,
            [&](const QString &endpoint, bool) { answered = answered || endpoint == QLatin1String("/login"); });
        QVERIFY(driver.click("loginButton"));
        QTRY_VERIFY_WITH_TIMEOUT(answered, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(!ui->loading()->isVisible(), WAIT_MS);
        QVERIFY(driver.shown("loginEmail"));
        QCOMPARE(driver.textOf("loginError"), QString());
        QVERIFY(driver.shown("connectionLine"));
    }
};

QTEST_MAIN(TestAccountWindow)
#include "tst_account_window.moc"
