/*
 * Drives the account tab through its press methods and checks which panel is visible, which
 * signals it emits and what state the account ends in. Each test calls makeTab, which starts the
 * account, builds the tab on the fixture's manager and shows it, and view then names the visible
 * panels. Server answers are scripted before the press that needs them, and settle runs the
 * virtual clock until no request is pending. The health store is a stub whose permission callback
 * the test calls itself.
 */
#include "AccountScreensFixture.h"

#include "account_screens/AccountForms.h"
#include "account_screens/AccountPanel.h"
#include "account_screens/CommunityPanel.h"
#include "account_screens/ProgressPanel.h"
#include "platform/system/IHealthStore.h"

#include <QTest>

using namespace dz;

namespace {
const QByteArray kOk = R"({"message":"","status":0})";
}

// The account tab over the account manager, on the virtual clock.
class TestAccountTab : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountScreensFixture> f;
    std::unique_ptr<AccountPanel> tab;
    // The health store: its status, and the callback of the last permission request.
    struct Health : IHealthStore {
        int status = NotDetermined;
        std::function<void(bool)> callback;
        int MindfulSessionStatus() const override { return status; }
        // The callback is only kept, so the permission question stays open until the test answers
        // it.
        void RequestMindfulSessionAuthorization(std::function<void(bool)> done) override { callback = std::move(done); }
        // Never calls back, so a test that saved a session would get no result from this stub.
        void SaveMindfulSession(const QDateTime &, const QDateTime &, std::function<void(bool, Error)>) override { }
    } health;

    // Without an address the account is anonymous; with one it is signed in under that address.
    void makeTab(const QString &signedInAs = {})
    {
        QVERIFY(f->startAccount(signedInAs));
        tab =
            std::make_unique<AccountPanel>(*f->manager, &health, nullptr, nullptr, QStringLiteral(DZ_PROJECT_VERSION));
        // Watched before the tab is shown, so signals emitted while showing are recorded too.
        f->flow.watch(*tab);
        tab->Show();
    }
    // Which view shows: profile, login, register, details, community, terms, privacy, reminder, progress.
    QString view() const
    {
        // Collects every visible panel instead of stopping at the first. If the profile stayed
        // visible beside the community panel, the result would be "profile community" and the
        // comparison would fail. With no panel visible the result is empty.
        QStringList shown;
        // The panels are asked for again at each call because setReminderPanel can replace one of
        // them.
        const QList<QPair<QString, UiElement *>> all{
            {"profile", tab->profilePanel()},       {"login", tab->loginPanel()},
            {"register", tab->registerPanel()},     {"details", tab->accountDetailsPanel()},
            {"community", tab->communityPanel()},   {"terms", tab->termsAndConditionsPanel()},
            {"privacy", tab->privacyPolicyPanel()}, {"reminder", tab->reminderPanel()},
            {"progress", tab->progressPanel()}};
        for (const auto &[name, panel] : all)
            if (panel->isVisible())
                shown << name;
        return shown.join(' ');
    }

private slots:
    void init()
    {
        f = std::make_unique<AccountScreensFixture>();
        // The stub belongs to the test object and lives through all tests. Resetting it drops an
        // old callback, which would otherwise pass for a new request.
        health = {};
    }
    void cleanup()
    {
        // The tab was built on the fixture's manager, so it has to go before the fixture.
        tab.reset();
        f.reset();
    }

    void theVersionLabelNamesTheBuildsVersion()
    {
        makeTab();
        // The two literals are joined at compile time: a version of "1.2" would give "Version
        // 1.2".
        QCOMPARE(tab->versionLabel(), QStringLiteral("Version " DZ_PROJECT_VERSION));
    }

    void menuEntriesSwapTheProfileForTheirPanel_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("shown");
        QTest::newRow("community") << "community"
                                   << "community";
        QTest::newRow("terms") << "terms"
                               << "terms";
        QTest::newRow("privacy") << "privacy"
                                 << "privacy";
        QTest::newRow("reminder") << "reminder"
                                  << "reminder";
        QTest::newRow("progress") << "progress"
                                  << "progress";
        QTest::newRow("details when signed in") << "details"
                                                << "details";
    }
    void menuEntriesSwapTheProfileForTheirPanel()
    {
        QFETCH(QString, press);
        QFETCH(QString, shown);
        // Signed in for all rows, because the details entry opens its panel only then. The other
        // entries do not depend on it.
        makeTab(QStringLiteral("me@example.org"));
        QCOMPARE(view(), QStringLiteral("profile"));
        if (press == "community")
            tab->pressCommunity();
        else if (press == "terms")
            tab->pressTermsAndConditions();
        else if (press == "privacy")
            tab->pressPrivacyPolicy();
        else if (press == "reminder")
            tab->pressReminder();
        else if (press == "progress")
            tab->pressProgress();
        else if (press == "details")
            tab->pressAccountDetails();
        QCOMPARE(view(), shown);
        tab->pressBack();
        QCOMPARE(view(), QStringLiteral("profile"));
    }

    void signedInTheDetailsShowTheEmailAndSignOutIsOffered()
    {
        makeTab(QStringLiteral("me@example.org"));
        QVERIFY(tab->profilePanel()->logoutButton()->isVisible());
        tab->pressAccountDetails();
        QCOMPARE(tab->accountDetailsPanel()->emailField(), QStringLiteral("me@example.org"));
        // The details open inside the tab, so no sign-in is requested, unlike for a signed-out
        // account.
        QVERIFY(f->flow.calls.isEmpty());
    }

    void signedOutTheDetailsOpenTheWelcomeScreen()
    {
        makeTab();
        QVERIFY(!tab->profilePanel()->logoutButton()->isVisible());
        tab->pressAccountDetails();
        // The tab does not open the welcome screen itself. It emits the request and keeps the
        // profile visible.
        QCOMPARE(f->flow.calls, QStringList{"signInRequested"});
        QCOMPARE(view(), QStringLiteral("profile"));
    }

    void leavingTheTabFromASubPanelAndComingBackShowsTheProfile()
    {
        makeTab(QStringLiteral("me@example.org"));
        tab->pressCommunity();
        // Left without pressing back, so showing the tab must itself return to the profile instead
        // of the panel that was open.
        tab->Hide();
        tab->Show();
        QCOMPARE(view(), QStringLiteral("profile"));
    }

    void aCancelledSocialSignInKeepsItsPanel_data()
    {
        QTest::addColumn<bool>("fromRegister");
        QTest::newRow("sign-in panel") << false;
        QTest::newRow("registration panel") << true;
    }
    void aCancelledSocialSignInKeepsItsPanel()
    {
        QFETCH(bool, fromRegister);
        makeTab();
        // The profile is swapped for the panel by hand, so that view has a single panel to name
        // afterwards.
        tab->profilePanel()->Hide();
        // The cast gives both branches the type PasswordForm, through which the rest of the test
        // handles either panel.
        PasswordForm *panel = fromRegister ? static_cast<PasswordForm *>(tab->registerPanel()) : tab->loginPanel();
        panel->Show();
        // Makes the social dialogue end without a sign-in, as when the user cancels it.
        f->social.dialogueSignsIn = false;
        panel->pressFacebookLogin();
        f->settle();
        QCOMPARE(panel->errorText(), QStringLiteral("Facebook login cancelled"));
        QCOMPARE(view(), fromRegister ? QStringLiteral("register") : QStringLiteral("login"));
    }

    void aSignInInsideTheTabGoesBackToTheProfile()
    {
        makeTab();
        tab->profilePanel()->Hide();
        tab->loginPanel()->Show();
        tab->loginPanel()->pressCreateAccount();
        QCOMPARE(view(), QStringLiteral("register"));
        tab->registerPanel()->pressAlreadyRegistered();
        QCOMPARE(view(), QStringLiteral("login"));
        // The login answer carries a new token and hash in its headers. The profile with the
        // address is scripted before the press too, so it is ready when the tab signs in.
        f->answer("/login", kOk, {{"Duzuzuda-Authorization", "t1"}, {"Duzuzuda-Hash", "h1"}});
        f->profile(R"({"anonymous":false,"email":"me@example.org"})");
        tab->loginPanel()->setEmail("me@example.org");
        tab->loginPanel()->setPassword("pw");
        tab->loginPanel()->pressLogin();
        f->settle();
        QCOMPARE(view(), QStringLiteral("profile"));
        // Shown or hidden only when the tab is shown, or after a sign-out.
        QVERIFY(!tab->profilePanel()->logoutButton()->isVisible());
        // The sign-in was completed within the tab, so neither of the watched signals was emitted.
        QVERIFY(f->flow.calls.isEmpty());
    }

    void signOut_data()
    {
        QTest::addColumn<bool>("logoutAnswers");
        QTest::newRow("server answers") << true;
        QTest::newRow("request fails") << false;
    }
    // Signing out on the device does not depend on the server: the manager is logged out and the
    // button hidden in both rows. Only the signedOut signal differs, as it is emitted when the
    // server answers and stays away when the request fails.
    void signOut()
    {
        QFETCH(bool, logoutAnswers);
        makeTab(QStringLiteral("me@example.org"));
        if (logoutAnswers) {
            f->tp.http.on("GET", "/logout", FakeReply{});
            // After the logout a new anonymous account is registered, so its token, hash and
            // profile need answers as well.
            f->anonymousRegistration("t9", "h9");
            f->profile(R"({"anonymous":true})");
        } else {
            FakeReply down;
            down.transportError = true;
            f->tp.http.on("GET", "/logout", down);
        }
        tab->pressLogout();
        f->settle();
        // The request goes out once, even when it fails; it is not repeated.
        QCOMPARE(f->tp.http.count("/logout"), 1);
        QVERIFY(!f->manager->LoggedIn());
        // Signed out on the device either way: the tab says so as the account details do.
        QVERIFY(!tab->profilePanel()->logoutButton()->isVisible());
        QCOMPARE(f->flow.calls, logoutAnswers ? QStringList{"signedOut"} : QStringList{});
        QCOMPARE(view(), QStringLiteral("profile"));
        // Cleared so that the last check sees only what the next press adds.
        f->flow.calls.clear();
        tab->pressAccountDetails();
        QCOMPARE(f->flow.calls, QStringList{"signInRequested"});
    }

    void theHealthButtonShowsAgainOnlyWhileThePermissionIsUndecided_data()
    {
        // In the status column 0 is undecided, 1 denied and 2 allowed. The first row has status 0
        // as well, but its button stays hidden because the callback never comes.
        QTest::addColumn<bool>("callsBack");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no health store: never called back") << false << 0 << false;
        QTest::newRow("still undecided") << true << 0 << true;
        QTest::newRow("allowed") << true << 2 << false;
        QTest::newRow("denied") << true << 1 << false;
    }
    // Pressing hides the button at once, and the callback may bring it back. The callback passes
    // true in each row that calls it, even when permission was denied, so it is the store's status
    // that decides and not the argument.
    void theHealthButtonShowsAgainOnlyWhileThePermissionIsUndecided()
    {
        QFETCH(bool, callsBack);
        QFETCH(int, status);
        QFETCH(bool, shown);
        makeTab();
        UiElement *button = tab->profilePanel()->enableHealthKitButton();
        QVERIFY(!button->isVisible()); // hidden whenever the tab is shown
        // Shown by hand, since otherwise the check after the press would hold even if pressing did
        // nothing.
        button->Show();
        tab->pressEnableHealthKit();
        QVERIFY(!button->isVisible());
        QVERIFY(health.callback);
        // Changed only after the press, as a user's decision would be. The tab must read the
        // status when the callback comes, not when it asks.
        health.status = status;
        if (callsBack)
            health.callback(true);
        QCOMPARE(button->isVisible(), shown);
    }

    void theReminderPanelFromElsewhereTakesTheSubPanelsPlace()
    {
        makeTab();
        auto *reminders = new UiElement;
        // From here on the reminder entry and the back button act on the given element. It must be
        // hidden as soon as it is set, because the profile is showing.
        tab->setReminderPanel(reminders);
        QCOMPARE(tab->reminderPanel(), reminders);
        QVERIFY(!reminders->isVisible());
        tab->pressReminder();
        QVERIFY(reminders->isVisible());
        tab->pressBack();
        QVERIFY(!reminders->isVisible());
    }
};

QTEST_GUILESS_MAIN(TestAccountTab)
#include "tst_account_tab.moc"
