/*
 * Runs the social sign-in end to end against a server fixture that also plays the identity
 * provider. The sign-in hands its authorize address to a recording browser, the test submits the
 * provider's form over HTTP, and fetching the resulting redirect delivers the answer to the app. A
 * new server and credential store are made for each test, while the provider's time limit is
 * captured in a callback, so the test decides when waiting ends. A provider is made before its
 * manager and released after it, because the manager's platform holds a plain pointer to it.
 */
#include "LoopbackPlatform.h"
#include "ServerFixture.h"

#include "account/AuthenticationManager.h"
#include "platform/system/IUrlOpener.h"
#include "platform/signin/OAuthSocialSignIn.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace dz;
using dz::server::test::Backend;
using dz::server::test::ServerFixture;

namespace {

// An upper limit for each wait, not a delay: a wait ends as soon as its condition holds.
constexpr int NETWORK_WAIT_MS = 20000;

// The system browser as the test plays it: it only notes the address it was asked to open.
class TestBrowser : public IUrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};

// A status of 0 means that no HTTP answer came, because a missing status attribute converts to 0.
// Comparing with 200 or 302 therefore also catches a failed connection.
struct Page {
    int status = 0;
    QByteArray body;
    QByteArray location;
};

// Sends a GET, or a POST when a form is given, and waits in a local event loop, so other events of
// this thread are still handled meanwhile.
Page fetch(QNetworkAccessManager &network, const QUrl &url, std::optional<QByteArray> form = std::nullopt)
{
    QNetworkRequest request(url);
    // Redirects are left to the caller. Following one here would deliver the answer to the app
    // before a test could look at its address or alter it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = nullptr;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        reply = network.post(request, *form);
    } else {
        reply = network.get(request);
    }
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The signal comes only once, so waiting for it on a reply that has already finished would use
    // up the whole timeout.
    if (!reply->isFinished())
        finished.wait(NETWORK_WAIT_MS);
    Page page;
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    page.body = reply->readAll();
    page.location = reply->rawHeader("Location");
    reply->deleteLater();
    return page;
}

// The hidden fields of the provider's sign-in form, as a browser would submit them.
QList<QPair<QString, QString>> hiddenFields(const QByteArray &html)
{
    QList<QPair<QString, QString>> fields;
    // Expects exactly this attribute order and double quotes. A value ends at the next quote, so
    // quotes inside it have to arrive as entities, which are decoded below.
    static const QRegularExpression input(QStringLiteral(R"re(<input type="hidden" name="(\w+)" value="([^"]*)">)re"));
    for (auto it = input.globalMatch(QString::fromUtf8(html)); it.hasNext();) {
        const auto m = it.next();
        QString value = m.captured(2);
        // The ampersand is decoded last so that nothing is decoded twice: "&amp;lt;" must become
        // "&lt;" and not "<".
        value.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        fields.append({m.captured(1), value});
    }
    return fields;
}

} // namespace

class TestSocialSignIn : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerFixture> fx;
    // The network manager and the browser serve all tests of the run, unlike the server and the
    // platform, which init makes anew.
    QNetworkAccessManager network;
    TestBrowser browser;
    std::unique_ptr<LoopbackPlatform> local;
    // The sign-in's time limit, fired by the test: the browser's wait on the virtual clock.
    std::function<void()> timeUp;

    // The addresses are built from the running fixture's base address, so this works only after
    // init has made the server.
    OAuthSocialSignIn::Settings providerSettings() const
    {
        const QString base = fx->server().baseUrl();
        return {QUrl(base + QStringLiteral("/dev-identity/authorize")),
                QUrl(base + QStringLiteral("/dev-identity/token")), QStringLiteral("duzuzuda-dev"), 300.0};
    }

    // Builds a provider on the test's credential store and waits until Init has called back. A
    // second provider made in the same test finds what the first one kept, which is how a restart
    // of the app is played.
    std::unique_ptr<OAuthSocialSignIn> makeProvider()
    {
        auto provider = std::make_unique<OAuthSocialSignIn>(providerSettings(), &local->credentials, &browser);
        // The delay is ignored and only the callback is kept, so no real time has to pass. A later
        // request replaces the one held here.
        provider->setAfter([this](double, QObject *, std::function<void()> fire) { timeUp = std::move(fire); });
        bool ready = false;
        provider->Init([&ready] { ready = true; });
        // On failure the macro leaves the enclosing function with a plain return, which would not
        // compile in a function that returns a value. The lambda takes that return, so a timeout
        // is recorded as a failure and the provider is still handed back.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(ready, NETWORK_WAIT_MS); }();
        return provider;
    }

    Platform platformWith(ISocialSignIn *social)
    {
        Platform p = local->platform(fx->server().baseUrl());
        p.social = social;
        return p;
    }

    // Returns the manager once Initialize is done. After a timeout it is returned as well, with
    // the failure already recorded.
    std::unique_ptr<AuthenticationManager> startManager(ISocialSignIn *social)
    {
        auto manager = std::make_unique<AuthenticationManager>(platformWith(social));
        auto started = manager->Initialize();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(started.isReady(), NETWORK_WAIT_MS); }();
        return manager;
    }

    // The browser opens the provider's page and answers with `decision`; yields where the
    // provider sends the browser back to (the app's loopback address).
    QUrl answerInBrowser(const QString &decision)
    {
        if (browser.opened.isEmpty())
            return {};
        // Taking the address out leaves the list empty again, so a test can check later that no
        // further page was opened.
        const QUrl authorize = browser.opened.takeLast();
        const Page form = fetch(network, authorize);
        if (form.status != 200)
            return {};
        QUrlQuery answer;
        // QUrlQuery takes its items as already encoded. A "+" put in unchanged would be sent as it
        // is and read as a space in a form, whereas "%2B" keeps its meaning.
        for (const auto &field : hiddenFields(form.body))
            answer.addQueryItem(field.first, QString::fromLatin1(QUrl::toPercentEncoding(field.second)));
        answer.addQueryItem(QStringLiteral("user"), QStringLiteral("river"));
        answer.addQueryItem(QStringLiteral("email"),
                            QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("river@example.org"))));
        answer.addQueryItem(QStringLiteral("decision"), decision);
        const Page back = fetch(network, QUrl(fx->server().baseUrl() + QStringLiteral("/dev-identity/authorize")),
                                answer.query(QUrl::FullyEncoded).toLatin1());
        // Without a redirect the result is an empty address, and the callers' checks of its host
        // or query items then fail.
        if (back.status != 302)
            return {};
        return QUrl::fromEncoded(back.location);
    }

private slots:
    void init()
    {
        ServerFixture::Options options;
        options.devIdentityProvider = true;
        fx = std::make_unique<ServerFixture>(Backend::Sqlite, options);
        QVERIFY2(fx->ok(), qPrintable(fx->error()));
        local = std::make_unique<LoopbackPlatform>();
        // The browser outlives a test. An address that nobody answered, as in the row where the
        // browser is closed, would otherwise be counted in the next test.
        browser.opened.clear();
        timeUp = {};
    }
    void cleanup()
    {
        // The reverse order of init: the platform was given the server's address, so it goes
        // before the server.
        local.reset();
        fx.reset();
    }

    void signsInThroughTheBrowserAndKeepsTheSignInForTheNextStart()
    {
        auto provider = makeProvider();
        QVERIFY(!provider->IsLoggedIn());
        auto manager = startManager(provider.get());
        QVERIFY(!manager->LoggedIn());

        auto login = manager->FacebookLogin();
        // The login stays pending from here until the redirect has been fetched, so its result is
        // taken only further down.
        QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 1, NETWORK_WAIT_MS);
        const QUrlQuery asked(browser.opened.last());
        // S256 is the PKCE method in which the request carries a SHA-256 hash of a verifier
        // instead of the verifier itself.
        QCOMPARE(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        QCOMPARE(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded),
                 QStringLiteral("public_profile email"));
        const QUrl back = answerInBrowser(QStringLiteral("allow"));
        // The redirect has to lead back to this machine, where the app is listening. Fetching it
        // plays the browser's last step and hands over the answer.
        QCOMPARE(back.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(fetch(network, back).status, 200);

        QTRY_VERIFY_WITH_TIMEOUT(login.isReady(), NETWORK_WAIT_MS);
        // The task is already finished, so this only takes its result. It is moved from and must
        // not be used afterwards.
        QVERIFY(QCoro::waitFor(std::move(login)));
        QVERIFY(manager->LoggedIn());
        QCOMPARE(manager->CurrentProfile().email.value_or(QString()), QStringLiteral("river@example.org"));

        // Kept in the protected store, never in the settings.
        QTRY_VERIFY_WITH_TIMEOUT(local->credentials.contains(QString::fromLatin1(OAuthSocialSignIn::CREDENTIAL_KEY)),
                                 NETWORK_WAIT_MS);
        const QJsonObject kept =
            QJsonDocument::fromJson(
                local->credentials.value(QString::fromLatin1(OAuthSocialSignIn::CREDENTIAL_KEY)).toUtf8())
                .object();
        QCOMPARE(kept.value(QStringLiteral("accessToken")).toString(), provider->AccessTokenString());
        // The time is in seconds since the epoch. A missing entry would read as 0 and fail here.
        QVERIFY(kept.value(QStringLiteral("expiresAt")).toDouble() > 0);

        // Sign-out leaves the provider's sign-in, so the next start signs in socially again.
        auto logout = manager->Logout();
        QTRY_VERIFY_WITH_TIMEOUT(logout.isReady(), NETWORK_WAIT_MS);
        QVERIFY(!manager->LoggedIn());
        // The manager goes first because it uses the provider. The credential store stays, so it
        // is what the next provider can start from.
        manager.reset();
        provider.reset();

        auto later = makeProvider();
        QVERIFY(later->IsLoggedIn());
        auto again = startManager(later.get());
        QVERIFY(again->LoggedIn());
        QCOMPARE(again->CurrentProfile().email.value_or(QString()), QStringLiteral("river@example.org"));
        // The only address was taken out by answerInBrowser, so an empty list shows that the
        // second start opened no page.
        QVERIFY(browser.opened.isEmpty());
    }

    void aRefusalOrAClosedBrowserIsNoSignIn_data()
    {
        QTest::addColumn<QString>("browserDoes");
        QTest::newRow("refuses") << "refuse";
        QTest::newRow("is closed") << "nothing";
        QTest::newRow("comes back with a wrong state") << "wrong state";
    }
    // A refusal ends the login through the redirect, while the other two rows end it only when the
    // test fires the time limit. In each case the login yields false, nothing stays pending and no
    // credential is kept.
    void aRefusalOrAClosedBrowserIsNoSignIn()
    {
        QFETCH(QString, browserDoes);
        auto provider = makeProvider();
        auto manager = startManager(provider.get());
        auto login = manager->FacebookLogin();
        QTRY_COMPARE_WITH_TIMEOUT(browser.opened.size(), 1, NETWORK_WAIT_MS);

        if (browserDoes == QLatin1String("refuse")) {
            const QUrl back = answerInBrowser(QStringLiteral("refuse"));
            QCOMPARE(QUrlQuery(back).queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
            QCOMPARE(fetch(network, back).status, 200);
        } else if (browserDoes == QLatin1String("wrong state")) {
            // The user really allows the sign-in here, so the redirect holds a code from the
            // provider. Only the state is changed below, which leaves it as the one reason to turn
            // the answer down.
            QUrl back = answerInBrowser(QStringLiteral("allow"));
            QUrlQuery query(back);
            QVERIFY(query.hasQueryItem(QStringLiteral("code")));
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), QStringLiteral("forged"));
            back.setQuery(query);
            // The app answers with 200 even for a wrong state, so the status says nothing about
            // acceptance. The checks that follow do.
            QCOMPARE(fetch(network, back).status, 200);
            // Refused: no sign-in, and the app still waits for the real answer until its time is up.
            QVERIFY(!provider->IsLoggedIn());
            QVERIFY(provider->signInPending());
            QVERIFY(!login.isReady());
            QVERIFY(timeUp);
            timeUp();
        } else {
            // A closed browser sends nothing back, so the time limit alone can end this login.
            // Calling an empty function would throw, hence the check first.
            QVERIFY(timeUp);
            timeUp();
        }
        QTRY_VERIFY_WITH_TIMEOUT(login.isReady(), NETWORK_WAIT_MS);
        QCOMPARE(QCoro::waitFor(std::move(login)), false);
        QVERIFY(!provider->IsLoggedIn());
        QVERIFY(!provider->signInPending());
        QVERIFY(!local->credentials.contains(QString::fromLatin1(OAuthSocialSignIn::CREDENTIAL_KEY)));
    }

    // Puts a kept sign-in straight into the store and moves the clock across its expiry. At
    // 1800000000, the very second of expiresAt, it no longer counts; at 1799999999 it does. The
    // token reads as empty while expired but is not dropped, since turning the clock back makes it
    // readable again.
    void anExpiredKeptSignInIsNoSignIn()
    {
        local->credentials.set(QString::fromLatin1(OAuthSocialSignIn::CREDENTIAL_KEY),
                               QStringLiteral(R"({"accessToken":"kept","expiresAt":1800000000})"));
        OAuthSocialSignIn provider(providerSettings(), &local->credentials, &browser);
        // makeProvider is not used here because the clock has to be in place before Init runs.
        provider.setClock([] { return QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC); });
        bool ready = false;
        provider.Init([&ready] { ready = true; });
        QTRY_VERIFY_WITH_TIMEOUT(ready, NETWORK_WAIT_MS);
        QVERIFY(provider.IsInitialized());
        QVERIFY(!provider.IsLoggedIn());
        QVERIFY(provider.AccessTokenString().isEmpty());
        provider.setClock([] { return QDateTime::fromSecsSinceEpoch(1799999999, Qt::UTC); });
        QVERIFY(provider.IsLoggedIn());
        QCOMPARE(provider.AccessTokenString(), QStringLiteral("kept"));
    }

    // The request must still call back when the client id is empty, or its caller would wait
    // forever.
    void withoutAClientIdNoBrowserOpens()
    {
        OAuthSocialSignIn::Settings none = providerSettings();
        none.clientId.clear();
        OAuthSocialSignIn provider(none, &local->credentials, &browser);
        bool answered = false;
        provider.LogInWithReadPermissions({QStringLiteral("email")}, [&answered] { answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, NETWORK_WAIT_MS);
        QVERIFY(browser.opened.isEmpty());
        QVERIFY(!provider.IsLoggedIn());
    }
};

// The moc file is included below because a Q_OBJECT class defined in a source file needs its
// generated code in the same unit.
QTEST_GUILESS_MAIN(TestSocialSignIn)
#include "tst_social_signin.moc"
