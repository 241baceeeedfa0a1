/*
 * Checks how a link is turned into a reset identifier, when that identifier reaches the flow, and
 * what the screen it opens sends and shows. A fake HTTP layer and a loop advanced by hand come
 * from the fixture, so answers and frames happen only as a test arranges them. The fixture's flow
 * records calls as strings in order, and the tests compare the whole list, so an extra, missing or
 * repeated call fails them.
 */
#include "AccountScreensFixture.h"

#include "account_screens/DeepLinkManager.h"
#include "account_screens/ResetPasswordCanvas.h"
#include "platform/system/LocalLinkReceiver.h"

#include <QTest>

using namespace dz;

// Reset links to the new-password screen, and that screen's change request.
class TestPasswordResetLink : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountScreensFixture> f;

private slots:
    // Qt Test runs init and cleanup around each data row as well as each plain test, so no
    // recorded call or prepared answer carries over to the next row.
    void init() { f = std::make_unique<AccountScreensFixture>(); }
    void cleanup() { f.reset(); }

    void theResetIdentifierIsTheLastPieceOfAMarkedLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("id");
        QTest::newRow("identifier") << "duzuzuda://forgotpassword/abc123" << true << "abc123";
        // A marked link with nothing after its last slash still opens the screen; a present but
        // empty identifier differs from no identifier.
        QTest::newRow("empty identifier") << "duzuzuda://forgotpassword/" << true << "";
        QTest::newRow("query kept") << "https://app.example/forgotpassword/abc?x=1" << true << "abc?x=1";
        // The identifier is what follows the last slash, not what follows the marker:
        // "forgotpassword/b/c" gives "c".
        QTest::newRow("marker anywhere") << "duzuzuda://a/forgotpassword/b/c" << true << "c";
        // The marker is matched by exact letter case, so these two links count as unmarked.
        QTest::newRow("other letter case") << "duzuzuda://ForgotPassword/abc123" << false << "";
        QTest::newRow("capital F") << "duzuzuda://Forgotpassword/abc123" << false << "";
        QTest::newRow("other link") << "duzuzuda://meditation/abc" << false << "";
    }
    void theResetIdentifierIsTheLastPieceOfAMarkedLink()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        QFETCH(QString, id);
        const auto found = DeepLinkManager::ResetIdentifier(link);
        QCOMPARE(found.has_value(), opens);
        // Dereferencing an empty optional is undefined, so the identifier is compared only in rows
        // that expect one.
        if (opens)
            QCOMPARE(*found, id);
    }

    void aLinkThatCameBeforeTheHandlerIsDeliveredOnceAtTheFirstFrame()
    {
        // Declared before the manager so that it is destroyed after it; the manager holds a
        // pointer to it.
        LocalLinkReceiver receiver;
        receiver.deliver(QStringLiteral("duzuzuda://forgotpassword/early"));
        DeepLinkManager links(&receiver, &f->tp.loop,
                              [this](const QString &id) { f->flow.ShowResetPasswordScreen(id); });
        QVERIFY(QCoro::waitFor(links.Initialize()));
        QCOMPARE(DeepLinkManager::Instance, &links);
        // Initialize alone hands nothing over; the early link waits until the loop advances.
        QVERIFY(f->flow.calls.isEmpty());
        f->tp.loop.advance(0.1);
        QCOMPARE(f->flow.calls, QStringList{"ShowResetPasswordScreen early"});
        // The unmarked link goes in first and must neither be reported nor hold up the marked one
        // behind it. Comparing the full list also shows that "early" is not delivered a second
        // time.
        receiver.deliver(QStringLiteral("duzuzuda://somewhere/else"));
        receiver.deliver(QStringLiteral("duzuzuda://forgotpassword/second"));
        f->tp.loop.advance(0.1);
        QCOMPARE(f->flow.calls, (QStringList{"ShowResetPasswordScreen early", "ShowResetPasswordScreen second"}));
    }

    void aDestroyedManagerTakesItsHandlerAway()
    {
        LocalLinkReceiver receiver;
        {
            DeepLinkManager links(&receiver, &f->tp.loop,
                                  [this](const QString &id) { f->flow.ShowResetPasswordScreen(id); });
            // One frame passes while the manager lives, so the link below arrives after its first
            // frame and after its destruction.
            f->tp.loop.advance(0.1);
        }
        receiver.deliver(QStringLiteral("duzuzuda://forgotpassword/late"));
        QVERIFY(f->flow.calls.isEmpty());
        QCOMPARE(DeepLinkManager::Instance, nullptr);
    }

    void changingThePassword_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status"); // 0: the server cannot be reached
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        const QString general =
            QStringLiteral("The password could not be changed. Ask for a new reset link and try again.");
        const QByteArray tooShort =
            R"({"status":1,"errors":[{"field":"password","message":"The password must be at least 8 characters long."}]})";
        const QByteArray twoReasons =
            R"({"status":1,"errors":[{"field":"password","message":"Too short."},{"field":"password","message":"Too plain."}]})";
        QTest::newRow("changed") << "a new password" << 200 << QByteArray() << "Password has been changed successfully";
        // The 200 prepared here goes unused, because an empty password is stopped before a request
        // is made.
        QTest::newRow("empty password") << "" << 200 << QByteArray() << "Please enter a password";
        QTest::newRow("used or old link")
            << "a new password" << 410 << QByteArray("this link is no longer valid") << general;
        QTest::newRow("password refused, no reason") << "short" << 400 << QByteArray("bad request") << general;
        QTest::newRow("password refused with its reason")
            << "short" << 400 << tooShort << "The password must be at least 8 characters long.";
        // Several reasons are joined by line breaks, with none after the last.
        QTest::newRow("two reasons") << "short" << 400 << twoReasons << "Too short.\nToo plain.";
        // The body is the one whose reason is shown under status 400; with 500 the general text
        // replaces it.
        QTest::newRow("a reason on a server error is not taken") << "a new password" << 500 << tooShort << general;
        QTest::newRow("no network") << "a new password" << 0 << QByteArray() << general;
    }
    void changingThePassword()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        QVERIFY(f->startAccount());
        if (status == 0) {
            // The fake is reset before the failing answer is registered, so that the answer is set
            // on the cleared fake.
            f->tp.http.reset();
            f->serverDown();
            FakeReply down;
            down.transportError = true;
            f->tp.http.on("POST", "/changePassword/abc123", down);
        } else {
            f->tp.http.on(QStringLiteral("POST"), QStringLiteral("/changePassword/abc123"),
                          FakeReply{.status = status, .body = body});
        }
        ResetPasswordCanvas screen(*f->manager, f->flow);
        screen.Initialize(QStringLiteral("abc123"));
        screen.setPassword(password);
        screen.pressResetPassword();
        f->settle(30);
        QCOMPARE(screen.errorField(), shown);
        if (password.isEmpty()) {
            QCOMPARE(f->tp.http.requests().size(), 0);
            QVERIFY(f->flow.calls.isEmpty());
        } else {
            // One press makes one request, also when it fails. The identifier travels in the path
            // and the password as a form field.
            QCOMPARE(f->tp.http.count("/changePassword/abc123"), 1);
            const auto sent = f->tp.http.requests().first();
            QCOMPARE(sent.formValue("password").value_or(QString()), password);
            // The loading screen is hidden again after failures too, and success adds no further
            // call: the screen stays open with its message.
            QCOMPARE(f->flow.calls, (QStringList{"ShowLoadingScreen", "HideLoadingScreen"}));
        }
    }

    void closeAsksTheFlowToCloseTheScreen()
    {
        QVERIFY(f->startAccount());
        ResetPasswordCanvas screen(*f->manager, f->flow);
        // Signals are recorded from here on, so the watch has to precede the press.
        f->flow.watch(screen);
        screen.Initialize(QStringLiteral("abc123"));
        screen.pressClose();
        QCOMPARE(f->flow.calls, QStringList{"closeRequested"});
    }
};

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(TestPasswordResetLink)
#include "tst_password_reset_link.moc"
