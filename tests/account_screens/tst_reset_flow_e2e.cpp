#include "LoopbackPlatform.h"
#include "ServerFixture.h"

#include "AccountScreensFixture.h"
#include "account/AuthenticationManager.h"
#include "account_screens/AccountForms.h"
#include "account_screens/DeepLinkManager.h"
#include "account_screens/ResetPasswordCanvas.h"
#include "account_screens/WelcomeCanvas.h"
#include "platform/system/LocalLinkReceiver.h"

#include <QProcess>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace dz;
using dz::server::test::Backend;
using dz::server::test::ServerFixture;

namespace {
constexpr int WAIT_MS = 20000;
}

// A forgotten password end to end against the bundled server: the reset request from the
// welcome screen, the link from the server's outbox command, the new-password screen it
// opens, and a sign-in with the new password.
class TestResetFlow : public QObject {
    Q_OBJECT

private slots:
    void aResetLinkFromTheOutboxSetsAPasswordThatSignsIn()
    {
        ServerFixture fx(Backend::Sqlite);
        QVERIFY2(fx.ok(), qPrintable(fx.error()));
        fx.now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(!fx.registered(QStringLiteral("reset@example.org"), QStringLiteral("the first password")).isEmpty());

        LoopbackPlatform local;
        AuthenticationManager auth(local.platform(fx.server().baseUrl()));
        auto started = auth.Initialize();
        QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), WAIT_MS);

        RecordingFlow flow;
        WelcomeCanvas welcome(auth, flow);
        flow.watch(welcome);
        welcome.pressSignIn();
        welcome.loginPanel()->pressForgotPassword();
        welcome.forgotPasswordPanel()->setEmail(QStringLiteral("reset@example.org"));
        welcome.forgotPasswordPanel()->pressForgot();
        QTRY_COMPARE_WITH_TIMEOUT(welcome.forgotPasswordPanel()->errorText(),
                                  QStringLiteral("Reset Password instructions sent to your email"), WAIT_MS);

        // The mail as the server's own outbox command prints it.
        QProcess outbox;
        outbox.start(QStringLiteral(DZ_SERVER_BINARY),
                     {QStringLiteral("outbox"), QStringLiteral("--db"), fx.databaseUrl()});
        QVERIFY(outbox.waitForFinished(WAIT_MS));
        QCOMPARE(outbox.exitCode(), 0);
        QString link;
        for (const QByteArray &line : outbox.readAllStandardOutput().split('\n')) {
            const auto mail = nlohmann::json::parse(line.toStdString(), nullptr, false);
            if (mail.is_object() && mail.value("to", "") == "reset@example.org")
                link = QString::fromStdString(mail.value("link", ""));
        }
        QVERIFY(link.startsWith(QStringLiteral("duzuzuda://forgotpassword/")));

        // The link reaches the app's receiver; the link manager opens the new-password screen.
        std::unique_ptr<ResetPasswordCanvas> screen;
        LocalLinkReceiver receiver;
        DeepLinkManager links(&receiver, &local.loop, [&](const QString &id) {
            screen = std::make_unique<ResetPasswordCanvas>(auth, flow);
            screen->Initialize(id);
        });
        receiver.deliver(link);
        QTRY_VERIFY_WITH_TIMEOUT(screen != nullptr, WAIT_MS);
        // A password the server refuses says why, and the link still works afterwards.
        screen->setPassword(QStringLiteral("short"));
        screen->pressResetPassword();
        QTRY_COMPARE_WITH_TIMEOUT(screen->errorField(),
                                  QStringLiteral("The password must be at least 8 characters long."), WAIT_MS);
        screen->setPassword(QStringLiteral("the second password"));
        screen->pressResetPassword();
        QTRY_COMPARE_WITH_TIMEOUT(screen->errorField(), QStringLiteral("Password has been changed successfully"),
                                  WAIT_MS);
        // The same link again: its change is refused, and now says so.
        screen->setPassword(QStringLiteral("a third password"));
        screen->pressResetPassword();
        QTRY_COMPARE_WITH_TIMEOUT(
            screen->errorField(),
            QStringLiteral("The password could not be changed. Ask for a new reset link and try again."), WAIT_MS);

        // Closing the screen over the welcome screen shows its sign-in panel.
        welcome.ShowLogin();
        welcome.loginPanel()->setEmail(QStringLiteral("reset@example.org"));
        welcome.loginPanel()->setPassword(QStringLiteral("the first password"));
        welcome.loginPanel()->pressLogin();
        QTRY_VERIFY_WITH_TIMEOUT(!welcome.loginPanel()->errorText().isEmpty(), WAIT_MS);
        QVERIFY(!auth.LoggedIn());

        welcome.loginPanel()->setPassword(QStringLiteral("the second password"));
        welcome.loginPanel()->pressLogin();
        QTRY_VERIFY_WITH_TIMEOUT(flow.calls.contains(QStringLiteral("signedIn")), WAIT_MS);
        QVERIFY(auth.LoggedIn());
        QCOMPARE(auth.CurrentProfile().email.value_or(QString()), QStringLiteral("reset@example.org"));
    }
};

QTEST_GUILESS_MAIN(TestResetFlow)
#include "tst_reset_flow_e2e.moc"
