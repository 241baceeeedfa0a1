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

private slots:
    void registersThenSignsOutThroughTheWindow()
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        ServerFixture fx(Backend::Sqlite);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        fx.now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(!fx.publish(R"({"Meditations":[],"Categories":[]})").isEmpty());

        QTemporaryDir device;
        dz::AppOptions options;
        options.dataDir = device.path();
        options.server = fx.server().baseUrl();
        options.content = fx.server().baseUrl();
        dz::AppServices services(options, dz::AppServices::Front::App);
        dz::ScreenLoadingIndicator loading;
        services.setLoadingIndicator(&loading);
        QCoro::waitFor(services.prepare());
        auto loader = std::make_unique<dz::ApplicationLoader>(
            services.platform().audio, dz::appManagerTemplates(services, dz::appScreenTemplates(services.platform())));
        loader->Start();
        auto engine = std::make_unique<QQmlApplicationEngine>();
        window = driver.openMainWindow(*engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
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

        engine.reset();
        loader.reset();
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

        QTemporaryDir device;
        dz::AppOptions options;
        options.dataDir = device.path();
        options.server = url;
        options.content = url;
        dz::AppServices services(options, dz::AppServices::Front::App);
        dz::ScreenLoadingIndicator loading;
        services.setLoadingIndicator(&loading);
        QCoro::waitFor(services.prepare());
        auto loader = std::make_unique<dz::ApplicationLoader>(
            services.platform().audio, dz::appManagerTemplates(services, dz::appScreenTemplates(services.platform())));
        loader->Start();
        auto engine = std::make_unique<QQmlApplicationEngine>();
        window = driver.openMainWindow(*engine);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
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

        engine.reset();
        loader.reset();
    }
};

QTEST_MAIN(TestAccountWindow)
#include "tst_account_window.moc"
