/*
 * Plays the browser and the OAuth client against the development identity provider, and checks the
 * provider's key file directly. The path under test has three steps: the sign-in form is answered,
 * the redirect brings back a one-off code, and that code is exchanged with its PKCE verifier for a
 * token, which /loginFacebook then accepts. answer() and submit() cover the first step, code() the
 * first two and exchange() the last. They share kVerifier and kRedirect, because the exchange is
 * refused unless both match what the form was sent with.
 */
#include "AccountService.h"
#include "DevIdentityProvider.h"
#include "ServerTestMain.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace dz::server;
using namespace dz::server::test;

namespace {
// PKCE wants the URL alphabet without padding: the 32 bytes of a SHA-256 hash become 43
// characters, with no equals sign at the end.
constexpr auto urlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
// 43 characters is the shortest verifier that PKCE allows.
const QString kVerifier = QStringLiteral("a-verifier-of-forty-three-characters-012345");
const QString kRedirect = QStringLiteral("http://127.0.0.1:45678/");

// The S256 method: the hash is taken over the verifier's characters, not over anything decoded
// from them.
QString challengeOf(const QString &verifier)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256).toBase64(urlSafe));
}
} // namespace

// The development identity provider's browser flow: the sign-in page, its answer, and the
// code-for-token exchange that the app's OAuth client drives.
class DevIdentityTest : public QObject {
    Q_OBJECT
public:
    explicit DevIdentityTest(Backend backend) : m_backend(backend) { }

private:
    Backend m_backend;
    std::unique_ptr<ServerFixture> fx;

    // The order of the fields matters: refusesRequestsItCannotAnswerSafely() changes client_id and
    // code_challenge by their positions, 0 and 3.
    ServerFixture::Form answer(const QString &redirect, const QString &decision = QStringLiteral("allow"))
    {
        return {{"client_id", "duzuzuda-dev"},
                {"redirect_uri", redirect},
                {"state", "s1"},
                {"code_challenge", challengeOf(kVerifier)},
                {"user", "river"},
                {"decision", decision}};
    }
    // A browser's form answer, read as sent: the provider's redirect is not followed.
    HttpResult submit(const ServerFixture::Form &form)
    {
        // Encoded first, because Content-Length has to count the bytes after percent-encoding.
        const QByteArray body = ServerFixture::encodeForm(form);
        return fx->raw("POST /dev-identity/authorize HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    // Signs "river" in and yields the one-off code the browser is sent back with.
    QString code()
    {
        const HttpResult r = submit(answer(kRedirect));
        const QUrl back = QUrl::fromEncoded(r.header("Location"));
        // Fully decoded, since exchange() passes the code on as a plain form value. Without a
        // Location header the result is empty, which callers have to check.
        return QUrlQuery(back).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }
    // The redirect address is sent again although nothing is redirected here: it must equal the
    // one the code was issued for.
    HttpResult exchange(const QString &code, const QString &verifier, const QString &redirect = kRedirect)
    {
        return fx->post("/dev-identity/token",
                        {{"grant_type", "authorization_code"},
                         {"code", code},
                         {"redirect_uri", redirect},
                         {"client_id", "duzuzuda-dev"},
                         {"code_verifier", verifier}});
    }

private slots:
    void initTestCase()
    {
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void init()
    {
        ServerFixture::Options options;
        // Set before the fixture is built, as the options go in through its constructor.
        options.devIdentityProvider = true;
        fx = std::make_unique<ServerFixture>(m_backend, options);
        QVERIFY2(fx->ok(), qPrintable(fx->error()));
    }
    void cleanup() { fx.reset(); }

    void aCodeAndItsVerifierGiveATokenThatSignsIn()
    {
        QUrlQuery page;
        // addQueryItem() expects values that are already percent-encoded, so the slashes and
        // colons of the address and the angle brackets in the state are encoded first.
        for (const auto &[k, v] : ServerFixture::Form{{"response_type", "code"},
                                                      {"client_id", "duzuzuda-dev"},
                                                      {"redirect_uri", kRedirect},
                                                      {"state", "s<1>"},
                                                      {"code_challenge", challengeOf(kVerifier)},
                                                      {"code_challenge_method", "S256"}})
            page.addQueryItem(k, QString::fromLatin1(QUrl::toPercentEncoding(v)));
        const HttpResult shown = fx->get("/dev-identity/authorize?" + page.query(QUrl::FullyEncoded));
        QCOMPARE(shown.status, 200);
        // The page repeats the state inside an attribute, so its angle brackets must come back as
        // character entities and not as HTML.
        QVERIFY(shown.body.contains("value=\"s&lt;1&gt;\""));

        // Carries its own fields, with the state "s1", and does not depend on the page fetched
        // above; code() skips that page altogether.
        const HttpResult r = submit(answer(kRedirect));
        QCOMPARE(r.status, 302);
        const QUrl back = QUrl::fromEncoded(r.header("Location"));
        // Apart from the query that was added, the address must be exactly the one asked for.
        QCOMPARE(back.toString(QUrl::RemoveQuery), kRedirect);
        QCOMPARE(QUrlQuery(back).queryItemValue(QStringLiteral("state")), QStringLiteral("s1"));

        const HttpResult token =
            exchange(QUrlQuery(back).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), kVerifier);
        QCOMPARE(token.status, 200);
        const std::string accessToken = bodyJson(token)["access_token"].get<std::string>();
        // The app's ordinary sign-in takes the token from here; a message status of 0 is what this
        // test counts as signed in.
        const HttpResult signedIn =
            fx->post("/loginFacebook", {{"facebookToken", QString::fromStdString(accessToken)}});
        QCOMPARE(messageStatus(signedIn), 0);
    }

    void refusesRequestsItCannotAnswerSafely_data()
    {
        QTest::addColumn<QString>("redirect");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<bool>("withChallenge");
        QTest::newRow("redirect to another machine") << "http://198.51.100.7:45678/"
                                                     << "duzuzuda-dev" << true;
        QTest::newRow("https redirect elsewhere") << "https://example.org/"
                                                  << "duzuzuda-dev" << true;
        // The host is still the local machine, so the part before the @ is the only reason to
        // refuse.
        QTest::newRow("redirect with a user part") << "http://evil@127.0.0.1:45678/"
                                                   << "duzuzuda-dev" << true;
        QTest::newRow("unknown client") << kRedirect << "someone-else" << true;
        QTest::newRow("no PKCE challenge") << kRedirect << "duzuzuda-dev" << false;
    }
    void refusesRequestsItCannotAnswerSafely()
    {
        QFETCH(QString, redirect);
        QFETCH(QString, clientId);
        QFETCH(bool, withChallenge);
        ServerFixture::Form form = answer(redirect);
        form[0].second = clientId;
        // The field stays in the form with an empty value, so an empty challenge has to count as
        // none.
        if (!withChallenge)
            form[3].second.clear();
        const HttpResult r = submit(form);
        QCOMPARE(r.status, 400);
        // An error redirect would send the browser to the very address that is being refused, so
        // the reply must stay with the provider.
        QVERIFY(!r.hasHeader("Location"));
    }

    void aRefusalGoesBackAsAccessDenied()
    {
        const HttpResult r = submit(answer(kRedirect, QStringLiteral("refuse")));
        // Unlike the cases above, the request itself is valid, so the user's refusal travels back
        // to the client as an error in the redirect.
        QCOMPARE(r.status, 302);
        const QUrlQuery back(QUrl::fromEncoded(r.header("Location")));
        QCOMPARE(back.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
        QVERIFY(!back.hasQueryItem(QStringLiteral("code")));
    }

    void theExchangeRefusesAWrongVerifierAReusedCodeAndAnOldCode_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("wrong verifier") << "verifier";
        QTest::newRow("code used twice") << "reuse";
        QTest::newRow("other redirect address") << "redirect";
        QTest::newRow("code too old") << "expired";
    }
    void theExchangeRefusesAWrongVerifierAReusedCodeAndAnOldCode()
    {
        QFETCH(QString, fault);
        const QString c = code();
        // An empty code would be refused in each branch below, and the test would pass without
        // checking anything.
        QVERIFY(!c.isEmpty());
        HttpResult r;
        if (fault == "verifier") {
            // Of an allowed length too, so it is refused for its value. `r` keeps this reply for
            // the common checks at the end, while the next line shows that even the right verifier
            // comes too late.
            r = exchange(c, QStringLiteral("another-verifier-of-forty-three-characters-0"));
            // The code went with the failed attempt.
            QCOMPARE(exchange(c, kVerifier).status, 400);
        } else if (fault == "reuse") {
            // The first use must succeed, otherwise the second refusal would say nothing about
            // reuse.
            QCOMPARE(exchange(c, kVerifier).status, 200);
            r = exchange(c, kVerifier);
        } else if (fault == "redirect") {
            // Only the last digit of the port differs, so being on the same machine is not enough.
            r = exchange(c, kVerifier, QStringLiteral("http://127.0.0.1:45679/"));
        } else {
            // Moves the fixture's clock so that no real time has to pass. Verifier and address are
            // right, which leaves age as the only reason to refuse.
            fx->advance(121);
            r = exchange(c, kVerifier);
        }
        QCOMPARE(r.status, 400);
        QCOMPARE(bodyJson(r)["error"].get<std::string>(), std::string("invalid_grant"));
    }

    void aKeptKeyLetsTokensOutliveARestart()
    {
        QTemporaryDir dir;
        const QString keyFile = dir.filePath(QStringLiteral("dev-identity.key"));
        QString error;
        // The file does not exist yet, so this call has to create it; the second call below reads
        // the same key back, as a restarted server would.
        auto before = DevIdentityProvider::fromKeyFile(keyFile, &error);
        QVERIFY2(before, qPrintable(error));
        // Masked down to the group's and others' read bits, neither of which may be set.
        QCOMPARE(QFile(keyFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        // Issue and check get their times as arguments, 1000 and 1001, so the result does not hang
        // on the real clock.
        const QString token = before->issue(QStringLiteral("river"), std::nullopt, 1000);
        auto after = DevIdentityProvider::fromKeyFile(keyFile, &error);
        QVERIFY2(after, qPrintable(error));
        // A failed check turns into an identity without this subject, so it shows up as a failed
        // comparison.
        QCOMPARE(after->verify(token, 1001).value_or(VerifiedIdentity{}).subject, QStringLiteral("dev:river"));
        // A provider made without the key file does not accept the token, so it is the kept key
        // that lets it outlive the restart.
        QVERIFY(!DevIdentityProvider().verify(token, 1001));

        // Now others may read the key, and the same file that loaded a moment ago must be refused
        // with an error that says why.
        QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        QVERIFY(!DevIdentityProvider::fromKeyFile(keyFile, &error));
        QVERIFY(error.contains(QStringLiteral("owner only")));
    }
};

DZ_SERVER_TEST_MAIN(DevIdentityTest)
#include "tst_dev_identity.moc"
