/*
 * Presses the community buttons and clicks links, then checks which addresses reach the recording
 * opener and in what order. For each network the panel tries the app's own address first and then
 * the web page, unless enough time has passed on the virtual clock in between. The opener's hook
 * can move that clock during a call, which plays the time a user spends in the other app.
 */
#include "AccountScreensFixture.h"

#include "account_screens/CommunityPanel.h"
#include "account_screens/OpenHyperlink.h"

#include <QTest>

using namespace dz;

// The community buttons and clickable links, with the open-address service recorded.
class TestCommunityLinks : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountScreensFixture> f;

    // A name other than facebook or instagram presses the Twitter button.
    void press(CommunityPanel &panel, const QString &network)
    {
        if (network == "facebook")
            panel.OpenFacebookPage();
        else if (network == "instagram")
            panel.OpenInstagram();
        else
            panel.OpenTwitter();
    }

private slots:
    void init() { f = std::make_unique<AccountScreensFixture>(); }
    void cleanup() { f.reset(); }

    void theAppAddressFirstThenTheWebPage_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("web");
        QTest::newRow("facebook") << "facebook"
                                  << "fb://page/109876543210987?referrer=app_link"
                                  << "https://www.facebook.com/109876543210987";
        QTest::newRow("instagram") << "instagram"
                                   << "instagram://user?username=duzuzuda"
                                   << "https://www.instagram.com/duzuzuda/";
        QTest::newRow("twitter") << "twitter"
                                 << "twitter:///user?screen_name=duzuzuda"
                                 << "https://twitter.com/duzuzuda";
    }
    void theAppAddressFirstThenTheWebPage()
    {
        QFETCH(QString, network);
        QFETCH(QString, app);
        QFETCH(QString, web);
        // No hook is set, so the clock stands still between the two openings and the web page
        // always follows.
        CommunityPanel panel(&f->opener, &f->tp.settings, &f->tp.loop);
        press(panel, network);
        // A wrong size ends the test here, so the two indexed reads below stay in range.
        QCOMPARE(f->opener.opened.size(), 2);
        QCOMPARE(f->opener.opened[0].toString(), app);
        QCOMPARE(f->opener.opened[1].toString(), web);
    }

    void settingsNameThePagesAndHosts()
    {
        f->tp.settings.setString(CommunityPanel::INSTAGRAM_USER_KEY, QStringLiteral("quiet hours"));
        f->tp.settings.setString(CommunityPanel::INSTAGRAM_WEB_HOST_KEY, QStringLiteral("ig.example.org"));
        CommunityPanel panel(&f->opener, &f->tp.settings, &f->tp.loop);
        panel.OpenInstagram();
        // The encoded form shows the address as it is sent: the space in "quiet hours" has to
        // become "%20" both in the app's query and in the web page's path.
        QCOMPARE(f->opener.opened[0].toString(QUrl::FullyEncoded),
                 QStringLiteral("instagram://user?username=quiet%20hours"));
        QCOMPARE(f->opener.opened[1].toString(QUrl::FullyEncoded),
                 QStringLiteral("https://ig.example.org/quiet%20hours/"));
    }

    void aWhileAwayInTheNetworksAppOpensNoWebPage_data()
    {
        QTest::addColumn<double>("awaySeconds");
        QTest::addColumn<int>("opened");
        // Away for 0 or 1 second, both addresses are opened; away for 2 seconds, only the app's.
        // The limit thus lies above one second and at two at the latest.
        QTest::newRow("back at once") << 0.0 << 2;
        QTest::newRow("one second") << 1.0 << 2;
        QTest::newRow("two seconds") << 2.0 << 1;
    }
    void aWhileAwayInTheNetworksAppOpensNoWebPage()
    {
        QFETCH(double, awaySeconds);
        QFETCH(int, opened);
        CommunityPanel panel(&f->opener, &f->tp.settings, &f->tp.loop);
        f->opener.whileOpening = [this, awaySeconds] {
            // The opener notes an address before it runs the hook, so a size of 1 means the app's
            // address is being opened. The clock is not moved again for the web page.
            if (f->opener.opened.size() == 1 && awaySeconds > 0)
                f->tp.loop.advance(awaySeconds);
        };
        panel.OpenTwitter();
        QCOMPARE(f->opener.opened.size(), opened);
    }

    void aLinkOpensItsAddressAndPlainTextNothing()
    {
        OpenHyperlink links(&f->opener);
        // An empty string plays a click on text that holds no link, and the opener must not be
        // called for it.
        links.click(QString());
        QVERIFY(f->opener.opened.isEmpty());
        links.click(QStringLiteral("https://duzuzuda.example/privacy"));
        QCOMPARE(f->opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://duzuzuda.example/privacy"))});
    }
};

QTEST_GUILESS_MAIN(TestCommunityLinks)
#include "tst_community_links.moc"
