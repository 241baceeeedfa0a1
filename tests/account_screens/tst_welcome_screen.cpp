/*
 * Drives the welcome screen through its public presses and setters, and reads back the visible
 * panel, the error texts, the HTTP requests and the recorded flow calls. A test builds the screen
 * with makeWelcome, registers the server's answers, presses a button and then settles the fixture
 * so that the asynchronous work can finish before anything is compared. Answers must be registered
 * before the press that needs them. An empty list of flow calls means that the screen did not ask
 * to be left.
 */
#include "AccountScreensFixture.h"

#include "account_screens/AccountForms.h"
#include "account_screens/WelcomeCanvas.h"

#include <QTest>

using namespace dz;

namespace {
// The server's verdict is in the body's status, apart from the HTTP status: 0 accepts, while 2 is
// treated differently by the sign-in and registration tests below.
const QByteArray kOk = R"({"message":"","status":0})";
const QByteArray kNotAuthorized = R"({"message":"","status":2})";

// Which of the four panels show, as "start login register forgot" flags.
QString panels(const WelcomeCanvas &w)
{
    // A hidden panel gives a dash in its place, so the sign-in panel alone reads "-L--". One
    // comparison thus checks both that the right panel shows and that the other three do not.
    return QStringLiteral("%1%2%3%4")
        .arg(w.startPanel()->isVisible() ? 'S' : '-')
        .arg(w.loginPanel()->isVisible() ? 'L' : '-')
        .arg(w.registerPanel()->isVisible() ? 'R' : '-')
        .arg(w.forgotPasswordPanel()->isVisible() ? 'F' : '-');
}
} // namespace

// The welcome screen's panels and actions over the account manager, on the virtual clock.
class TestWelcomeScreen : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountScreensFixture> f;
    // Built on references to the fixture's manager and flow, so it must be destroyed before the
    // fixture.
    std::unique_ptr<WelcomeCanvas> welcome;

    // The account has to start before the manager is dereferenced, and the flow watches the screen
    // before a test presses anything, so that no signal is missed.
    void makeWelcome()
    {
        QVERIFY(f->startAccount());
        welcome = std::make_unique<WelcomeCanvas>(*f->manager, f->flow);
        f->flow.watch(*welcome);
    }

private slots:
    void init() { f = std::make_unique<AccountScreensFixture>(); }
    void cleanup()
    {
        // The screen goes first because it refers to objects that the fixture owns.
        welcome.reset();
        f.reset();
    }

    // Each row is a list of presses made in order on a new screen, and the panels expected after
    // the last one. An empty list checks the state at creation.
    void navigationButtonsShowTheirPanels_data()
    {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QString>("shown");
        QTest::newRow("at creation") << QStringList{} << "S---";
        QTest::newRow("sign in") << QStringList{"signIn"} << "-L--";
        QTest::newRow("sign up") << QStringList{"signUp"} << "--R-";
        QTest::newRow("sign up, then back") << QStringList{"signUp", "registerBack"} << "S---";
        QTest::newRow("sign in, then back") << QStringList{"signIn", "loginBack"} << "S---";
        QTest::newRow("forgot password") << QStringList{"signIn", "forgot"} << "---F";
        // Back from the reset panel leads to the sign-in panel it was opened from, not to the
        // start panel.
        QTest::newRow("forgot, then back") << QStringList{"signIn", "forgot", "forgotBack"} << "-L--";
        QTest::newRow("show login from the reset panel") << QStringList{"signIn", "forgot", "showLogin"} << "-L--";
        QTest::newRow("show login from the start") << QStringList{"showLogin"} << "-L--";
    }
    void navigationButtonsShowTheirPanels()
    {
        QFETCH(QStringList, presses);
        QFETCH(QString, shown);
        makeWelcome();
        // A name that matches no branch presses nothing, so a new name in the rows needs a branch
        // here.
        for (const QString &p : presses) {
            if (p == "signIn")
                welcome->pressSignIn();
            else if (p == "signUp")
                welcome->pressSignUp();
            else if (p == "loginBack")
                welcome->pressLoginBack();
            else if (p == "registerBack")
                welcome->pressRegisterBack();
            else if (p == "forgot")
                welcome->loginPanel()->pressForgotPassword();
            else if (p == "forgotBack")
                welcome->pressForgotPasswordBack();
            else if (p == "showLogin")
                welcome->ShowLogin();
        }
        QCOMPARE(panels(*welcome), shown);
        // Moving between panels stays inside the screen; the flow hears nothing of it.
        QVERIFY(f->flow.calls.isEmpty());
    }

    void continueClosesTheScreen()
    {
        makeWelcome();
        welcome->pressContinue();
        QCOMPARE(f->flow.calls, QStringList{"continueRequested"});
    }

    // Each message is followed by a line break, the last one included, unlike the reasons on the
    // new-password screen, which have no break at the end.
    void aRefusedRegistrationShowsEachErrorOnItsOwnLine()
    {
        makeWelcome();
        welcome->pressSignUp();
        f->answer("/register", refusal({"The e-mail address is not valid.", "The password is too short."}));
        welcome->registerPanel()->setEmail("not-an-address");
        welcome->registerPanel()->setPassword("x");
        welcome->registerPanel()->pressRegister();
        f->settle();
        QCOMPARE(welcome->registerPanel()->errorText(),
                 QStringLiteral("The e-mail address is not valid.\nThe password is too short.\n"));
        // A refused registration stops there, without trying to sign in.
        QCOMPARE(f->tp.http.count("/login"), 0);
        QVERIFY(f->flow.calls.isEmpty());
    }

    // Registering is accepted in all rows; only the answer to the sign-in that follows it by
    // itself varies.
    void registrationThenSignIn_data()
    {
        QTest::addColumn<QByteArray>("loginReply");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("sign-in accepted") << kOk << true;
        QTest::newRow("sign-in refused") << refusal({"Wrong password."}) << false;
        // Status 2 keeps the user on the registration panel here, although the same answer to a
        // direct sign-in closes the screen.
        QTest::newRow("sign-in not authorised") << kNotAuthorized << false;
    }
    void registrationThenSignIn()
    {
        QFETCH(QByteArray, loginReply);
        QFETCH(bool, leaves);
        makeWelcome();
        welcome->pressSignUp();
        f->answer("/register", kOk);
        // The headers accompany the refusals as well, so the rows differ only in the body.
        f->answer("/login", loginReply, {{"Duzuzuda-Authorization", "t1"}, {"Duzuzuda-Hash", "h1"}});
        f->profile(R"({"anonymous":false,"email":"new@example.org"})");
        welcome->registerPanel()->setEmail("new@example.org");
        welcome->registerPanel()->setPassword("a long password");
        welcome->registerPanel()->pressRegister();
        f->settle();
        // Holds the last request, which is the profile fetch in every row. With a single /login
        // counted, the fetch must have come after it, even when the sign-in was refused.
        const auto login = f->tp.http.requests().last();
        QCOMPARE(login.url.path(), QStringLiteral("/profile"));
        QCOMPARE(f->tp.http.count("/login"), 1);
        if (leaves) {
            QCOMPARE(f->flow.calls, (QStringList{"signedIn"}));
        } else {
            // The registration panel stays, with an empty error text.
            QVERIFY(f->flow.calls.isEmpty());
            QCOMPARE(panels(*welcome), QStringLiteral("--R-"));
            QCOMPARE(welcome->registerPanel()->errorText(), QString());
        }
    }

    // A transport error leaves the error text empty, and the panel must not stay locked waiting
    // for the lost request.
    void aRegistrationWithoutAnAnswerShowsNothingAndTheButtonKeepsWorking()
    {
        makeWelcome();
        welcome->pressSignUp();
        FakeReply down;
        down.transportError = true;
        f->tp.http.on("POST", "/register", down);
        welcome->registerPanel()->setEmail("a@example.org");
        welcome->registerPanel()->pressRegister();
        f->settle();
        QCOMPARE(welcome->registerPanel()->errorText(), QString());
        // Clears the fake so that the second press meets a working server. The e-mail address is
        // not entered again.
        f->tp.http.reset();
        f->serverUp();
        f->answer("/register", refusal({"Taken."}));
        welcome->registerPanel()->pressRegister();
        f->settle();
        // The refusal can only be shown if the second press really sent a request.
        QCOMPARE(welcome->registerPanel()->errorText(), QStringLiteral("Taken.\n"));
    }

    // The server's answer, whatever it is, gives the usual text; a request that never got
    // there says that the link was not sent.
    void aResetRequestSaysWhetherItReachedTheServer_data()
    {
        QTest::addColumn<int>("status"); // 0: the request fails on the way
        QTest::addColumn<bool>("serverReachable");
        QTest::addColumn<QString>("text");
        const QString sent = QStringLiteral("Reset Password instructions sent to your email");
        const QString notSent = QStringLiteral("The reset link could not be sent. Try again when you are connected.");
        // With the server reachable, 200, 500 and 404 all give the same text, so an unknown
        // address looks no different to the user from a known one.
        QTest::newRow("answered") << 200 << true << sent;
        QTest::newRow("answered with an error") << 500 << true << sent;
        QTest::newRow("unknown address") << 404 << true << sent;
        QTest::newRow("no network") << 0 << false << notSent;
        // A 502 is an HTTP answer, yet with the server down it counts as not sent, like the
        // transport error above it.
        QTest::newRow("server down") << 502 << false << notSent;
    }
    void aResetRequestSaysWhetherItReachedTheServer()
    {
        QFETCH(int, status);
        QFETCH(bool, serverReachable);
        QFETCH(QString, text);
        makeWelcome();
        welcome->pressSignIn();
        welcome->loginPanel()->pressForgotPassword();
        // Resetting after the navigation leaves only this row's server state and answer in the
        // fake, so it must come before both are set.
        f->tp.http.reset();
        if (serverReachable)
            f->serverUp();
        else
            f->serverDown();
        if (status == 0) {
            FakeReply down;
            down.transportError = true;
            f->tp.http.on("POST", "/resetPassword", down);
        } else {
            f->answerStatus("/resetPassword", status);
        }
        welcome->forgotPasswordPanel()->setEmail("kim@example.org");
        // Emptied just before the press, so the comparison below covers that press alone.
        f->flow.calls.clear();
        welcome->forgotPasswordPanel()->pressForgot();
        f->settle();
        QCOMPARE(f->tp.http.count("/resetPassword"), 1);
        QCOMPARE(welcome->forgotPasswordPanel()->errorText(), text);
        // The loading screen is shown and hidden once whatever the outcome, so a failed request
        // does not leave it covering the panel.
        QCOMPARE(f->flow.calls, QStringList({"ShowLoadingScreen", "HideLoadingScreen"}));
        QVERIFY(welcome->forgotPasswordPanel()->isVisible());
    }

    void signIn_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("networkFails");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("accepted") << kOk << false << "" << true;
        // Status 2 leaves the screen just as acceptance does, with no error text.
        QTest::newRow("not authorised closes too") << kNotAuthorized << false << "" << true;
        QTest::newRow("refused") << refusal({"Wrong e-mail or password."}) << false << "Wrong e-mail or password.\n"
                                 << false;
        // A transport error shows no text and keeps the screen open.
        QTest::newRow("no network") << QByteArray() << true << "" << false;
    }
    void signIn()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, networkFails);
        QFETCH(QString, errorText);
        QFETCH(bool, leaves);
        makeWelcome();
        welcome->pressSignIn();
        if (networkFails) {
            FakeReply down;
            down.transportError = true;
            f->tp.http.on("POST", "/login", down);
        } else {
            f->answer("/login", reply, {{"Duzuzuda-Authorization", "t1"}, {"Duzuzuda-Hash", "h1"}});
        }
        // Stale text makes the empty results meaningful: where a row expects "", the press itself
        // must have cleared it.
        welcome->loginPanel()->setErrorText("old text");
        welcome->loginPanel()->setEmail("me@example.org");
        welcome->loginPanel()->setPassword("secret words");
        welcome->loginPanel()->pressLogin();
        f->settle();
        // The sign-in is the first request logged, and the e-mail address goes out in the field
        // called "username".
        const auto sent = f->tp.http.requests().first();
        QCOMPARE(sent.formValue("username").value_or(QString()), QStringLiteral("me@example.org"));
        QCOMPARE(sent.formValue("password").value_or(QString()), QStringLiteral("secret words"));
        QCOMPARE(welcome->loginPanel()->errorText(), errorText);
        QCOMPARE(f->flow.calls, (leaves ? QStringList{"signedIn"} : QStringList{}));
        // The loading indicator is counted on the fixture's own object here; it does not appear
        // among the flow calls, which hold "signedIn" or nothing.
        QCOMPARE(f->loading.shown, 1);
        QCOMPARE(f->loading.hidden, 1);
    }

    // The message goes to the sign-in panel even though the start panel stays on view, so the text
    // is set without becoming visible.
    void aCancelledSocialSignInIsToldInTheHiddenSignInPanel()
    {
        makeWelcome();
        // Makes the fake social dialogue end without a sign-in.
        f->social.dialogueSignsIn = false;
        welcome->pressFacebook();
        f->settle();
        QCOMPARE(welcome->loginPanel()->errorText(), QStringLiteral("Facebook login cancelled"));
        QCOMPARE(panels(*welcome), QStringLiteral("S---"));
        QVERIFY(f->flow.calls.isEmpty());
    }

    void aSocialSignInLeavesTheScreen()
    {
        makeWelcome();
        f->social.dialogueSignsIn = true;
        f->social.accessToken = "social-token";
        // Only the authorization header is given, without the hash header used in the password
        // sign-ins, and that is enough to leave the screen.
        f->answer("/loginFacebook", kOk, {{"Duzuzuda-Authorization", "t2"}});
        f->profile(R"({"anonymous":false,"email":"social@example.org"})");
        welcome->pressFacebook();
        f->settle();
        QCOMPARE(f->flow.calls, (QStringList{"signedIn"}));
    }

    // All three fields of the sign-in panel are filled, then the panel is left and shown again;
    // what was typed or reported earlier must be gone.
    void aPanelThatBecomesVisibleIsEmpty()
    {
        makeWelcome();
        welcome->pressSignIn();
        welcome->loginPanel()->setEmail("me@example.org");
        welcome->loginPanel()->setPassword("pw");
        welcome->loginPanel()->setErrorText("Wrong password.\n");
        welcome->loginPanel()->pressForgotPassword();
        // Filled here so that the last check, after this panel is opened a second time, has
        // something to find cleared.
        welcome->forgotPasswordPanel()->setEmail("me@example.org");
        welcome->pressForgotPasswordBack();
        QCOMPARE(welcome->loginPanel()->email(), QString());
        QCOMPARE(welcome->loginPanel()->password(), QString());
        QCOMPARE(welcome->loginPanel()->errorText(), QString());
        welcome->loginPanel()->pressForgotPassword();
        QCOMPARE(welcome->forgotPasswordPanel()->email(), QString());
    }
};

// Uses a core application without a GUI; panel visibility is therefore state held by the screen's
// objects, not something drawn.
QTEST_GUILESS_MAIN(TestWelcomeScreen)
#include "tst_welcome_screen.moc"
