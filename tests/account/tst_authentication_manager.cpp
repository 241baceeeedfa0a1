/*
 * Drives the account manager through start-up, sign-in, registration, logout and favourites
 * against a scripted server and checks what it sends, keeps and stores. A test registers replies,
 * may put data into the credential store or the data folder, runs a task on the fixture's loop and
 * then reads the recorded requests and the manager's state. The token is held by the manager and
 * goes out as a Bearer header, while the hash lies in the credential store and obtains a new token
 * at a later start. Many tests clear the request record after start-up, so that what they read
 * belongs to the operation under test.
 */
#include "AccountTestFixture.h"

#include "account/model/AccountLog.h"

#include <QSignalSpy>
#include <QTest>

using namespace dz;

namespace {
// The key under which the credential store keeps the hash that signs the account in again.
const QString kUserpass = QStringLiteral("USERPASS");
const QByteArray kSignedInProfile =
    R"({ "email": "kim@example.org", "anonymous": false, "favoriteMeditations": ["m1", "m2"], "extra": 1 })";

// At namespace level because Qt takes a plain function as message handler, which cannot carry a
// pointer to the test object.
QStringList messagesCaptured;
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &text)
{
    messagesCaptured.append(text);
}
} // namespace

class TestAuthenticationManager : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountTestFixture> f;

private slots:
    void init() { f = std::make_unique<AccountTestFixture>(); }
    void cleanup() { f.reset(); }

    void firstStartRegistersAnonymously()
    {
        f->serverUp();
        f->anonymousRegistration("TOKEN-1", "HASH-1");
        // The odd blank before the colon is deliberate: profile.json must hold the bytes as the
        // server sent them, and a rewritten JSON text would differ.
        const QByteArray body = R"({"anonymous" : true, "favoriteMeditations":["a"]})";
        f->profile(body);

        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(requestLine(f->tp), QStringList({"GET /ping", "GET /registerAnonymous", "GET /profile"}));
        const auto sent = f->tp.http.requests();
        // There is no token yet when the registration goes out, so it carries no Authorization;
        // the profile request already uses the token from its reply.
        QVERIFY(!sent[1].header("Authorization"));
        QCOMPARE(sent[2].header("Authorization").value_or(""), QByteArray("Bearer TOKEN-1"));
        QCOMPARE(f->tp.credentials.value(kUserpass), QStringLiteral("HASH-1"));
        QCOMPARE(f->tp.dataDir.readBytes("profile.json").value_or(""), body);

        auto &m = *f->manager;
        QVERIFY(m.Online());
        QVERIFY(m.Initialized());
        // Holding a token does not mean being logged in: the anonymous profile decides.
        QVERIFY(!m.LoggedIn());
        QVERIFY(m.FavoritesDirty());
        QCOMPARE(m.AuthServerToken(), QStringLiteral("TOKEN-1"));
        QCOMPARE(*m.Favorites()->favoriteMeditations, QStringList({"a"}));
        QCOMPARE(f->social.activations, 1);
    }

    // With a hash stored, the start posts it as a form field and does not register. The new token
    // comes from the reply and is used from the profile request on.
    void secondStartSignsInWithStoredHash()
    {
        f->hashSignIn("HASH-1", "TOKEN-2", kSignedInProfile);

        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(requestLine(f->tp), QStringList({"GET /ping", "POST /loginHash", "GET /profile"}));
        const auto sent = f->tp.http.requests();
        QCOMPARE(sent[1].formValue("hash").value_or(""), QStringLiteral("HASH-1"));
        QVERIFY(!sent[1].header("Authorization"));
        QCOMPARE(sent[2].header("Authorization").value_or(""), QByteArray("Bearer TOKEN-2"));
        QVERIFY(f->manager->LoggedIn());
        QCOMPARE(f->manager->CurrentProfile().email.value_or(""), QStringLiteral("kim@example.org"));
    }

    // A refused hash is neither deleted nor replaced by a new registration, so the account is not
    // given up. This session goes on without a token, and the profile is requested without
    // Authorization.
    void refusedHashStaysStored()
    {
        f->tp.credentials.set(kUserpass, "HASH-1");
        f->serverUp();
        f->tp.http.on("POST", "/loginHash", messageReply(R"({"status":"error"})"));
        f->profile(R"({"anonymous":true})");

        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(f->tp.credentials.value(kUserpass), QStringLiteral("HASH-1"));
        QVERIFY(!f->manager->HasServerToken());
        const auto sent = f->tp.http.requests();
        QVERIFY(!sent.last().header("Authorization"));
    }

    // What the start-up sign-in (anonymous registration or stored hash) keeps from each
    // kind of reply; every branch ends in one profile load, a failed request first in a
    // connection check.
    void startSignInReplies_data()
    {
        QTest::addColumn<bool>("storedHash");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<bool>("transportError");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<bool>("withHash");
        QTest::addColumn<QString>("tokenAfter");
        QTest::addColumn<QString>("hashAfter");
        // One ping is the check at the beginning of the start. A second one shows that the sign-in
        // counted as failed; a plain refusal is a valid answer and stays at 1.
        QTest::addColumn<int>("pings");
        const QByteArray ok = R"({"status":0})";
        const QByteArray refused = R"({"status":"error"})";
        // The reply carries both headers, and still nothing is taken from it because its status is
        // not ok.
        QTest::newRow("anonymous: refused") << false << 200 << false << refused << true << true << ""
                                            << "" << 1;
        QTest::newRow("anonymous: not authorized")
            << false << 200 << false << QByteArray(R"({"status":2})") << true << true << ""
            << "" << 1;
        // The body says ok, but the HTTP status 500 outweighs it.
        QTest::newRow("anonymous: server error") << false << 500 << false << ok << true << true << ""
                                                 << "" << 2;
        QTest::newRow("anonymous: no response") << false << 200 << true << QByteArray() << false << false << ""
                                                << "" << 2;
        QTest::newRow("anonymous: not json") << false << 200 << false << QByteArray("<html>") << true << true << ""
                                             << "" << 2;
        // A reply that says ok but brings neither credential is treated like a failed request,
        // hence the second ping.
        QTest::newRow("anonymous: ok with neither token nor hash")
            << false << 200 << false << ok << false << false << ""
            << "" << 2;
        // The token is kept even though the missing hash makes the request count as failed, so the
        // profile request below goes out with TOKEN-NEW.
        QTest::newRow("anonymous: ok without hash keeps the token")
            << false << 200 << false << ok << true << false << "TOKEN-NEW"
            << "" << 2;
        QTest::newRow("hash: server error") << true << 500 << false << ok << true << false << ""
                                            << "HASH-OLD" << 2;
        QTest::newRow("hash: no response") << true << 200 << true << QByteArray() << false << false << ""
                                           << "HASH-OLD" << 2;
        QTest::newRow("hash: body is null") << true << 200 << false << QByteArray("null") << true << false << ""
                                            << "HASH-OLD" << 2;
        QTest::newRow("hash: ok without token") << true << 200 << false << ok << false << false << ""
                                                << "HASH-OLD" << 2;
        // Signing in by hash takes only the token. HASH-OLD stays stored although the reply offers
        // another, and the request counts as successful.
        QTest::newRow("hash: reply's hash is not taken") << true << 200 << false << ok << true << true << "TOKEN-NEW"
                                                         << "HASH-OLD" << 1;
    }
    void startSignInReplies()
    {
        QFETCH(bool, storedHash);
        QFETCH(int, httpStatus);
        QFETCH(bool, transportError);
        QFETCH(QByteArray, body);
        QFETCH(bool, withToken);
        QFETCH(bool, withHash);
        QFETCH(QString, tokenAfter);
        QFETCH(QString, hashAfter);
        QFETCH(int, pings);
        if (storedHash)
            f->tp.credentials.set(kUserpass, "HASH-OLD");
        f->serverUp();
        FakeReply reply = messageReply(body);
        reply.status = httpStatus;
        reply.transportError = transportError;
        if (withToken)
            reply.headers.append({QStringLiteral("Duzuzuda-Authorization"), QStringLiteral("TOKEN-NEW")});
        if (withHash)
            reply.headers.append({QStringLiteral("Duzuzuda-Hash"), QStringLiteral("HASH-NEW")});
        const QString path = storedHash ? QStringLiteral("/loginHash") : QStringLiteral("/registerAnonymous");
        f->tp.http.on(storedHash ? QStringLiteral("POST") : QStringLiteral("GET"), path, reply);
        f->profile(R"({"anonymous":true})");

        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(f->manager->AuthServerToken(), tokenAfter);
        QCOMPARE(f->tp.credentials.value(kUserpass), hashAfter);
        // The sign-in is sent once, whatever the reply; it is not repeated after a failure.
        QCOMPARE(f->tp.http.count(path), 1);
        QCOMPARE(f->tp.http.count("/ping"), pings);
        QCOMPARE(f->tp.http.count("/profile"), 1);
        const SentRequest profileRequest = f->tp.http.requests().last();
        QCOMPARE(profileRequest.url.path(), QStringLiteral("/profile"));
        // With no token expected, value_or turns the missing header into an empty value, so one
        // comparison serves both cases.
        QCOMPARE(profileRequest.header("Authorization").value_or(""),
                 tokenAfter.isEmpty() ? QByteArray() : "Bearer " + tokenAfter.toUtf8());
        QVERIFY(f->manager->Initialized());
    }

    // An empty token, whether its header arrives with an empty value or (as Qt's HTTP
    // stack delivers it) not at all beside the hash credential: no Authorization
    // header from then on, and the hash credential is stored.
    void emptyTokenKeepsTheHash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("tokenHeaderSent");
        // Two paths with two forms of the empty token give four rows.
        for (const QString path : {"/registerAnonymous", "/login"}) {
            QTest::addRow("%s, empty header", qPrintable(path)) << path << true;
            QTest::addRow("%s, header dropped", qPrintable(path)) << path << false;
        }
    }
    void emptyTokenKeepsTheHash()
    {
        QFETCH(QString, path);
        QFETCH(bool, tokenHeaderSent);
        QList<QPair<QString, QString>> headers{{QStringLiteral("Duzuzuda-Hash"), QStringLiteral("HASH-E")}};
        if (tokenHeaderSent)
            headers.append({QStringLiteral("Duzuzuda-Authorization"), QString()});
        const FakeReply reply = messageReply(R"({"status":0})", headers);
        if (path == "/login") {
            // The sign-in case begins with TOKEN-ANON in force, so the test also shows that an
            // empty token in an accepted reply replaces an older one.
            QVERIFY(f->startAnonymous("TOKEN-ANON", "HASH-ANON", "{}"));
            f->tp.http.clear();
            f->tp.http.on("POST", path, reply);
            f->profile(kSignedInProfile);
            const auto message = f->run(f->manager->EmailPasswordLogin("kim@example.org", "pw"));
            QVERIFY(message && *message);
            // An accepted sign-in loads the profile twice while online; the loads of the start-up
            // were cleared above.
            QCOMPARE(f->tp.http.count("/profile"), 2);
        } else {
            f->serverUp();
            f->tp.http.on("GET", path, reply);
            f->profile(R"({"anonymous":true})");
            QCOMPARE(f->start(), std::optional<bool>(true));
            // A single ping means that the registration counted as successful: the hash alone is
            // enough, even with an empty token.
            QCOMPARE(f->tp.http.count("/ping"), 1);
        }
        QVERIFY(!f->manager->HasServerToken());
        QCOMPARE(f->tp.credentials.value(kUserpass), QStringLiteral("HASH-E"));
        const SentRequest profileRequest = f->tp.http.requests().last();
        QCOMPARE(profileRequest.url.path(), QStringLiteral("/profile"));
        QVERIFY(!profileRequest.header("Authorization"));
    }

    // With no server, a social sign-in the SDK still holds is not tried: the stored
    // profile is used.
    void startWithoutServerIgnoresHeldSocialSignIn()
    {
        // With a server that answers, this held sign-in would be the first thing tried, as
        // startSignsInThroughHeldSocialSignIn shows.
        f->social.loggedIn = true;
        f->social.accessToken = "FB-TOKEN";
        f->serverDown();
        QVERIFY(f->tp.dataDir.writeBytes("profile.json", kSignedInProfile));
        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(requestLine(f->tp), QStringList({"GET /ping", "GET /ping", "GET /ping"}));
        QVERIFY(f->manager->LoggedIn());
        // Refused attempts are tried again at once, with no pause between them.
        QVERIFY(f->tp.loop.realtime() < 1.0);
    }

    void startWithoutServer_data()
    {
        // A refused connection fails at once, while one that hangs lets an attempt use up its
        // whole time limit.
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<bool>("storedProfile");
        QTest::newRow("refused, nothing stored") << false << false;
        QTest::newRow("hangs, nothing stored") << true << false;
        QTest::newRow("refused, signed in before") << false << true;
        QTest::newRow("hangs, signed in before") << true << true;
    }
    void startWithoutServer()
    {
        QFETCH(bool, hangs);
        QFETCH(bool, storedProfile);
        FakeReply down;
        down.transportError = !hangs;
        down.neverAnswers = hangs;
        f->tp.http.on("GET", "/ping", down);
        if (storedProfile)
            QVERIFY(f->tp.dataDir.writeBytes("profile.json", kSignedInProfile));

        // The difference is taken on the fixture's loop, whose time the limits of the requests are
        // measured in.
        const double before = f->tp.loop.realtime();
        QCOMPARE(f->start(), std::optional<bool>(true));
        const double took = f->tp.loop.realtime() - before;
        QCOMPARE(requestLine(f->tp), QStringList({"GET /ping", "GET /ping", "GET /ping"}));
        for (const auto &r : f->tp.http.requests())
            QCOMPARE(r.timeoutSeconds.value_or(0), 3.0);
        // Three attempts of 3 seconds make 9 seconds at most, with a tenth allowed for the steps
        // of the loop.
        QVERIFY(took <= 9.0 + 0.1);
        // The lower bound shows that the attempts ran one after another and to their full limit.
        if (hangs)
            QVERIFY(took >= 9.0 - 0.1);

        auto &m = *f->manager;
        // The start ends well without a server: the manager is initialized, though neither online
        // nor in possession of a token.
        QVERIFY(!m.Online());
        QVERIFY(m.Initialized());
        QVERIFY(!m.HasServerToken());
        QCOMPARE(m.LoggedIn(), storedProfile);
        // The favourites exist even when no profile is stored; they are then an empty list and not
        // null.
        QCOMPARE(m.Favorites()->favoriteMeditations->size(), storedProfile ? 2 : 0);
    }

    void connectionCheckStopsAtFirstSuccess()
    {
        FakeReply refused;
        refused.transportError = true;
        // Three replies for one address, meant to be used in turn: refused, 503, then 200. A 503
        // does not count as a working connection, so the third and last attempt decides.
        f->tp.http.on("GET", "/ping", refused);
        f->tp.http.on("GET", "/ping", FakeReply{503});
        f->tp.http.on("GET", "/ping", FakeReply{200});
        f->anonymousRegistration("T", "H");
        f->profile("{}");
        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(f->tp.http.count("/ping"), 3);
        QVERIFY(f->manager->Online());
        QCOMPARE(f->tp.http.count("/registerAnonymous"), 1);
    }

    void profileReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("replacesStored");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<int>("favorites");
        // A body of null is a valid answer that says there is no profile. The account becomes
        // anonymous, and the stored file is overwritten with that same body.
        QTest::newRow("null: new anonymous profile") << QByteArray("null") << true << false << 0;
        QTest::newRow("profile without list") << QByteArray(R"({"anonymous":false})") << true << true << 0;
        // A body that cannot be read as a profile must not cost the user the stored one, so the
        // sign-in and both favourites remain.
        QTest::newRow("not json: stored profile") << QByteArray("<html>") << false << true << 2;
        QTest::newRow("array: stored profile") << QByteArray("[1]") << false << true << 2;
    }
    void profileReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, replacesStored);
        QFETCH(bool, loggedIn);
        QFETCH(int, favorites);
        QVERIFY(f->tp.dataDir.writeBytes("profile.json", kSignedInProfile));
        f->serverUp();
        f->anonymousRegistration("T", "H");
        f->profile(body);

        QCOMPARE(f->start(), std::optional<bool>(true));
        // Either the new body was stored byte for byte or the old file is untouched.
        QCOMPARE(f->tp.dataDir.readBytes("profile.json").value_or(""), replacesStored ? body : kSignedInProfile);
        QCOMPARE(f->manager->LoggedIn(), loggedIn);
        QVERIFY(f->manager->Favorites());
        QCOMPARE(f->manager->Favorites()->favoriteMeditations->size(), favorites);
        // A failed profile load ends in a connection check.
        QCOMPARE(f->tp.http.count("/ping"), replacesStored ? 1 : 2);
    }

    void favoritesShareTheProfileList()
    {
        QVERIFY(f->startAnonymous("T", "H", kSignedInProfile));
        auto &m = *f->manager;
        // When the profile brings a list, Favorites and CurrentProfile refer to the same one, so
        // an append through the first is visible through the second.
        m.Favorites()->favoriteMeditations->append("m3");
        QCOMPARE(*m.CurrentProfile().favoriteMeditations, QStringList({"m1", "m2", "m3"}));
    }

    void favoritesWithoutProfileListAreTheirOwn()
    {
        // Without a list in the profile the favourites get one of their own, and filling it must
        // not make the profile look as if it had a list.
        QVERIFY(f->startAnonymous("T", "H", R"({"anonymous":true})"));
        auto &m = *f->manager;
        m.Favorites()->favoriteMeditations->append("m3");
        QVERIFY(!m.CurrentProfile().favoriteMeditations);
    }

    void unreadableCredentialStoreKeepsTheAccount()
    {
        QVERIFY(f->tp.dataDir.writeBytes("profile.json", kSignedInProfile));
        // A store that cannot be read is not the same as a store without a hash. Registering in
        // that state would put a new anonymous account in the place of the user's own, so after
        // the ping nothing more is sent.
        f->tp.credentials.setFailReads(true);
        f->serverUp();
        // These replies are there so that a wrong registration would succeed and show up in the
        // request list and in the stored profile.
        f->anonymousRegistration("T", "H");
        f->profile(R"({"anonymous":true})");

        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(requestLine(f->tp), QStringList({"GET /ping"}));
        QVERIFY(f->manager->LoggedIn());
        QCOMPARE(f->tp.dataDir.readBytes("profile.json").value_or(""), kSignedInProfile);
    }

    void startSignsInThroughHeldSocialSignIn()
    {
        f->social.loggedIn = true;
        f->social.accessToken = "FB-TOKEN";
        // A hash is stored as well, which shows the order of preference: the held social sign-in
        // goes first, and the hash is not sent.
        f->tp.credentials.set(kUserpass, "HASH-1");
        f->serverUp();
        f->tp.http.on("POST", "/loginFacebook", okWithToken("TOKEN-FB", QStringLiteral("HASH-FROM-FB")));
        f->profile(kSignedInProfile);

        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(requestLine(f->tp), QStringList({"GET /ping", "POST /loginFacebook", "GET /profile"}));
        const auto sent = f->tp.http.requests();
        QCOMPARE(sent[1].formValue("facebookToken").value_or(""), QStringLiteral("FB-TOKEN"));
        QCOMPARE(sent[2].header("Authorization").value_or(""), QByteArray("Bearer TOKEN-FB"));
        // The social reply's hash is not taken.
        QCOMPARE(f->tp.credentials.value(kUserpass), QStringLiteral("HASH-1"));
    }

    void socialInitialisation_data()
    {
        // The outcome passes through the table as an int and is turned back into the enum in the
        // test.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<double>("atLeast");
        QTest::newRow("succeeds") << int(FakeSocialSignIn::InitOutcome::Succeeds) << 0.0;
        QTest::newRow("fails") << int(FakeSocialSignIn::InitOutcome::Fails) << 0.0;
        // Here the start has to give up waiting by itself, so it takes at least the manager's own
        // limit.
        QTest::newRow("never calls back")
            << int(FakeSocialSignIn::InitOutcome::NeverCallsBack) << AuthenticationManager::SOCIAL_INIT_LIMIT_SECONDS;
    }
    void socialInitialisation()
    {
        QFETCH(int, outcome);
        QFETCH(double, atLeast);
        f->social.initialized = false;
        f->social.initOutcome = FakeSocialSignIn::InitOutcome(outcome);
        f->serverUp();
        f->anonymousRegistration("T", "H");
        f->profile("{}");
        QCOMPARE(f->start(), std::optional<bool>(true));
        QCOMPARE(f->social.initCalls, 1);
        QVERIFY(f->tp.loop.realtime() >= atLeast);
        // The SDK is activated only if its initialisation succeeded. The anonymous registration
        // below goes ahead in all three cases.
        QCOMPARE(f->social.activations, f->social.initialized ? 1 : 0);
        QCOMPARE(f->tp.http.count("/registerAnonymous"), 1);
    }

    void emailLogin_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        // Online, an accepted sign-in loads the profile twice and a refused one once; offline
        // neither loads it.
        QTest::addColumn<int>("profileLoads");
        QTest::addColumn<QString>("errors");
        QTest::newRow("accepted") << true << QByteArray(R"({"status":0})") << 0 << 2 << QString();
        QTest::newRow("refused") << true
                                 << QByteArray(
                                        R"({"status":1,"errors":[{"field":"password","message":"Wrong password"}]})")
                                 << 1 << 1 << QStringLiteral("Wrong password\n");
        // The reply counts even though the manager considers itself offline: token and hash are
        // taken, and only the profile load is left out.
        QTest::newRow("accepted, offline") << false << QByteArray(R"({"status":0})") << 0 << 0 << QString();
        QTest::newRow("refused, offline") << false << QByteArray(R"({"status":1})") << 1 << 0 << QString();
    }
    void emailLogin()
    {
        QFETCH(bool, online);
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(int, profileLoads);
        QFETCH(QString, errors);
        if (online) {
            f->serverUp();
            f->anonymousRegistration("TOKEN-ANON", "HASH-ANON");
        } else {
            f->serverDown();
            // The stored profile is what makes the offline rows logged in, so the LoggedIn check
            // at the end holds for all four.
            QVERIFY(f->tp.dataDir.writeBytes("profile.json", kSignedInProfile));
        }
        f->profile(kSignedInProfile);
        QVERIFY(f->start());
        f->tp.http.clear();
        // The header names are written in other cases than elsewhere, since HTTP header names are
        // matched without regard to case.
        f->tp.http.on("POST", "/login",
                      messageReply(reply, {{"duzuzuda-authorization", "TOKEN-USER"}, {"DUZUZUDA-HASH", "HASH-USER"}}));

        auto &m = *f->manager;
        // Plus and ampersand have meanings of their own in form data, so this password shows
        // whether the fields are encoded properly.
        const auto message = f->run(m.EmailPasswordLogin("kim@example.org", "pa+ss&word"));
        // Two layers: the outer optional tells whether the task finished, the inner one whether it
        // produced a message. A refusal is a message too, so both are set in all rows.
        QVERIFY(message);
        QVERIFY(*message);
        QCOMPARE(int((*message)->status), status);
        QCOMPARE((*message)->GetErrorString(), errors);
        QCOMPARE(f->tp.http.count("/profile"), profileLoads);

        // The sign-in is the first request after the clearing; profile loads may follow it.
        const SentRequest login = f->tp.http.requests().first();
        QStringList fields;
        for (const auto &field : login.form)
            fields.append(field.first);
        QCOMPARE(fields, QStringList({"username", "password", "token"}));
        QCOMPARE(login.formValue("password").value_or(""), QStringLiteral("pa+ss&word"));
        // The current token travels as a form field and not as a header. The fallback "x" keeps a
        // missing field from passing for an empty one, which is what the offline rows expect.
        QCOMPARE(login.formValue("token").value_or("x"), online ? QStringLiteral("TOKEN-ANON") : QString());
        QVERIFY(!login.header("Authorization"));

        const bool accepted = status == 0;
        // A refused sign-in leaves the earlier credentials alone: the anonymous ones when online,
        // none when offline.
        QCOMPARE(m.AuthServerToken(),
                 accepted     ? QStringLiteral("TOKEN-USER")
                     : online ? QStringLiteral("TOKEN-ANON")
                              : QString());
        QCOMPARE(f->tp.credentials.value(kUserpass),
                 accepted     ? QStringLiteral("HASH-USER")
                     : online ? QStringLiteral("HASH-ANON")
                              : QString());
        QVERIFY(m.LoggedIn());
        // The loading display is shown and hidden once, for a refusal just as for success.
        QCOMPARE(f->loading.shown, 1);
        QCOMPARE(f->loading.hidden, 1);
    }

    void emailLoginFailures_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<bool>("transportError");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<bool>("withHash");
        QTest::addColumn<QString>("tokenAfter");
        // The body says ok and both credentials are present, but with HTTP status 500 none of it
        // is used.
        QTest::newRow("server error") << 500 << false << QByteArray(R"({"status":0})") << true << true << "TOKEN-ANON";
        QTest::newRow("no response") << 200 << true << QByteArray() << true << true << "TOKEN-ANON";
        QTest::newRow("body is null") << 200 << false << QByteArray("null") << true << true << "TOKEN-ANON";
        QTest::newRow("ok with neither token nor hash")
            << 200 << false << QByteArray("{}") << false << false << "TOKEN-ANON";
        // The one row where a failure leaves a trace: the token has already been replaced when the
        // missing hash ends the sign-in, so the caller gets no message and yet TOKEN-USER is in
        // force.
        QTest::newRow("ok without hash keeps the token")
            << 200 << false << QByteArray("{}") << true << false << "TOKEN-USER";
    }
    void emailLoginFailures()
    {
        QFETCH(int, httpStatus);
        QFETCH(bool, transportError);
        QFETCH(QByteArray, body);
        QFETCH(bool, withToken);
        QFETCH(bool, withHash);
        QFETCH(QString, tokenAfter);
        QVERIFY(f->startAnonymous("TOKEN-ANON", "HASH-ANON", "{}"));
        f->tp.http.clear();
        FakeReply reply = messageReply(body);
        reply.status = httpStatus;
        reply.transportError = transportError;
        if (withToken)
            reply.headers.append({QStringLiteral("Duzuzuda-Authorization"), QStringLiteral("TOKEN-USER")});
        if (withHash)
            reply.headers.append({QStringLiteral("Duzuzuda-Hash"), QStringLiteral("HASH-USER")});
        f->tp.http.on("POST", "/login", reply);

        const auto message = f->run(f->manager->EmailPasswordLogin("kim@example.org", "pw"));
        QVERIFY(message);
        // The task finished, but without a message; this is how a caller tells a failed request
        // from a refusal.
        QVERIFY(!*message);
        QCOMPARE(f->tp.http.count("/profile"), 0);
        QCOMPARE(f->manager->AuthServerToken(), tokenAfter);
        // The stored hash is unchanged in all rows, so the next start can still sign in to the
        // anonymous account.
        QCOMPARE(f->tp.credentials.value(kUserpass), QStringLiteral("HASH-ANON"));
        QCOMPARE(f->loading.shown, 1);
        // The loading display has to go away after a failure as well, or the user would be left in
        // front of it.
        QCOMPARE(f->loading.hidden, 1);
    }

    void registerSignsNobodyIn()
    {
        QVERIFY(f->startAnonymous("TOKEN-ANON", "HASH-ANON", "{}"));
        f->tp.http.clear();
        // The reply offers a token on purpose. Registering creates an account but does not sign
        // in, so the offer has to be ignored.
        f->tp.http.on("POST", "/register", messageReply(R"({"status":0})", {{"Duzuzuda-Authorization", "OTHER"}}));

        const auto message = f->run(f->manager->Register("new@example.org", "pw1"));
        QVERIFY(message && *message);
        QVERIFY((*message)->isOk());
        QCOMPARE(requestLine(f->tp), QStringList({"POST /register"}));
        const SentRequest sent = f->tp.http.requests().first();
        // Unlike the e-mail sign-in, which puts the token into the form, this request carries it
        // as a header.
        QCOMPARE(sent.header("Authorization").value_or(""), QByteArray("Bearer TOKEN-ANON"));
        QCOMPARE(sent.form, (QList<QPair<QString, QString>>{{"email", "new@example.org"}, {"password", "pw1"}}));
        QCOMPARE(f->manager->AuthServerToken(), QStringLiteral("TOKEN-ANON"));
        QVERIFY(!f->manager->LoggedIn());
        QCOMPARE(f->loading.hidden, f->loading.shown);

        // A server error gives a finished task with no message, as for a failed sign-in.
        f->tp.http.on("POST", "/register", FakeReply{500});
        const auto failed = f->run(f->manager->Register("new@example.org", "pw1"));
        QVERIFY(failed && !*failed);
    }

    void logoutRegistersAFreshAnonymousAccount()
    {
        f->hashSignIn("HASH-1", "TOKEN-USER", kSignedInProfile);
        // The second profile reply, for the load that follows the logout; the first one serves the
        // start.
        f->profile(R"({"anonymous":true})");
        QVERIFY(f->start());
        auto &m = *f->manager;
        // Counts a session first, so that the comparison after the logout is not between two empty
        // records.
        m.UpdateAchievements(10);
        const Achievements before = m.Achievements();
        f->tp.http.clear();
        f->tp.http.on("GET", "/logout", FakeReply{200});
        f->anonymousRegistration("TOKEN-NEW", "HASH-NEW");

        const auto result = f->run(m.Logout());
        QVERIFY(result);
        QCOMPARE(*result, std::optional<bool>(true));
        // The logout still goes out with the old token. After it a new anonymous account is
        // registered and its profile loaded, so the user does not end up without an account.
        QCOMPARE(requestLine(f->tp), QStringList({"GET /logout", "GET /registerAnonymous", "GET /profile"}));
        const auto sent = f->tp.http.requests();
        QCOMPARE(sent[0].header("Authorization").value_or(""), QByteArray("Bearer TOKEN-USER"));
        QCOMPARE(sent[2].header("Authorization").value_or(""), QByteArray("Bearer TOKEN-NEW"));
        QCOMPARE(f->tp.credentials.value(kUserpass), QStringLiteral("HASH-NEW"));
        QVERIFY(!m.LoggedIn());
        // The statistics are not tied to the signed-in account and survive the logout unchanged.
        QCOMPARE(m.Achievements(), before);
        QCOMPARE(f->loading.shown, 1);
        QCOMPARE(f->loading.hidden, 1);
    }

    void failedLogoutLeavesNoToken()
    {
        f->hashSignIn("HASH-1", "TOKEN-USER", kSignedInProfile);
        QVERIFY(f->start());
        f->tp.http.clear();
        f->tp.http.on("GET", "/logout", FakeReply{500});
        // Registration would succeed here, so its absence from the request list shows that it is
        // not attempted after a failed logout.
        f->anonymousRegistration("TOKEN-NEW", "HASH-NEW");

        auto &m = *f->manager;
        // Set up before the task runs, since the spy records only what is emitted after its
        // creation.
        QSignalSpy finished(&m, &AuthenticationManager::RequestFinished);
        const auto outcome = f->run(m.Logout());
        QVERIFY(outcome);
        // The task finished but holds no result, which tells a failed logout apart from one that
        // returned true or false.
        QVERIFY(!*outcome);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first(), QVariantList({"/logout", false}));
        QCOMPARE(requestLine(f->tp), QStringList({"GET /logout"}));
        // The credentials are dropped even though the server did not confirm: token and hash are
        // gone and the profile is anonymous, so nothing of the account stays usable on the device.
        QVERIFY(!m.HasServerToken());
        QVERIFY(!f->tp.credentials.contains(kUserpass));
        QVERIFY(!m.LoggedIn());
        QVERIFY(m.CurrentProfile().anonymous);
    }

    void socialSignInSurvivesLogoutToTheNextStart()
    {
        QVERIFY(f->startAnonymous("TOKEN-ANON", "HASH-ANON", R"({"anonymous":true})"));
        f->social.dialogueSignsIn = true;
        f->tp.http.on("POST", "/loginFacebook", okWithToken("TOKEN-FB"));
        f->tp.http.reset();
        f->serverUp();
        f->tp.http.on("POST", "/loginFacebook", okWithToken("TOKEN-FB"));
        f->anonymousRegistration("TOKEN-ANON2", "HASH-ANON2");
        // The two profiles are registered in the order of their use: signed in after the social
        // dialogue, anonymous after the logout.
        f->profile(kSignedInProfile);
        f->profile(R"({"anonymous":true})");

        const auto loggedIn = f->run(f->manager->FacebookLogin());
        QCOMPARE(loggedIn, std::optional<bool>(true));
        QCOMPARE(f->social.requestedPermissions, QStringList({"public_profile", "email"}));
        const auto sent = f->tp.http.requests();
        // The request carries both identities, the account's current token as a header and the
        // social token as a form field.
        QCOMPARE(sent[0].header("Authorization").value_or(""), QByteArray("Bearer TOKEN-ANON"));
        QCOMPARE(sent[0].formValue("facebookToken").value_or(""), QStringLiteral("FB-ACCESS-TOKEN"));

        f->tp.http.on("GET", "/logout", FakeReply{200});
        QVERIFY(f->run(f->manager->Logout()));
        // Logging out ends the server account only. The SDK keeps its own sign-in, and the start
        // below relies on that.
        QVERIFY(f->social.loggedIn);

        // The next start signs in through the social SDK again.
        f->manager.reset();
        // The manager is gone, but the credential store and the SDK state belong to the fixture
        // and remain, as they would between two runs of the app.
        f->tp.http.reset();
        f->serverUp();
        f->tp.http.on("POST", "/loginFacebook", okWithToken("TOKEN-FB2"));
        f->profile(kSignedInProfile);
        QVERIFY(f->start());
        // The logout stored HASH-ANON2, and still the held social sign-in is used and no hash is
        // posted.
        QCOMPARE(requestLine(f->tp), QStringList({"GET /ping", "POST /loginFacebook", "GET /profile"}));
        QVERIFY(f->manager->LoggedIn());
    }

    void socialDialogueCancelled()
    {
        QVERIFY(f->startAnonymous("TOKEN-ANON", "HASH-ANON", R"({"anonymous":true})"));
        f->tp.http.clear();
        // Closing the dialogue is an ordinary false and not an error, and it causes no request.
        QCOMPARE(f->run(f->manager->FacebookLogin()), std::optional<bool>(false));
        QVERIFY(f->tp.http.requests().isEmpty());
    }

    // One favourite in or out: the list changes at once, the home row is out of date and the
    // whole list goes; a change that changes nothing sends nothing.
    void setFavorite_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        // The list is sent as a whole with the new id at its end, not as a single change.
        QTest::newRow("add") << "c" << true << R"({"favoriteMeditations":["a","b","c"]})";
        QTest::newRow("remove") << "a" << false << R"({"favoriteMeditations":["b"]})";
        // Adding what is already there would otherwise put a duplicate into the list.
        QTest::newRow("already in") << "b" << true << "";
        QTest::newRow("already out") << "c" << false << "";
    }
    void setFavorite()
    {
        QFETCH(QString, id);
        QFETCH(bool, favorite);
        QFETCH(QString, sent);
        QVERIFY(f->startAnonymous("TOKEN-ANON", "HASH-ANON", R"({"favoriteMeditations":["a","b"]})"));
        f->tp.http.reset();
        f->serverUp();
        f->tp.http.on("POST", "/saveFavorites", FakeReply{200});
        auto &m = *f->manager;
        // The profile load at the start has set the mark; it is cleared so that the check below
        // sees only the effect of SetFavorite.
        m.setFavoritesDirty(false);
        // A QCoro task starts running when it is created, up to its first suspension. The next two
        // checks look at the state before the loop runs, so the list and the mark must change
        // without waiting for the server.
        QCoro::Task<bool> task = m.SetFavorite(id, favorite);
        QCOMPARE(m.Favorites()->favoriteMeditations->contains(id), favorite);
        QCOMPARE(m.FavoritesDirty(), !sent.isEmpty());
        // The result is false when there was nothing to change, so false here does not mean that a
        // request failed. The task can only be moved, not copied.
        QCOMPARE(f->run(std::move(task)), std::optional<bool>(!sent.isEmpty()));
        QCOMPARE(f->tp.http.count("/saveFavorites"), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty())
            QCOMPARE(f->tp.http.requests().first().formValue("favorites").value_or(""), sent);
    }

    void backgroundRequests_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<bool>("serverAnswersPing");
        // The result tells whether the server could be reached in the end, not whether the request
        // succeeded: a 500 followed by an answered ping still gives true. The success of the
        // request itself is reported by RequestFinished.
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("requestOk");
        for (const QString op : {"favorites", "reset", "change"}) {
            QTest::addRow("%s ok", qPrintable(op)) << op << 200 << true << true << true;
            QTest::addRow("%s fails, server up", qPrintable(op)) << op << 500 << true << true << false;
            QTest::addRow("%s fails, server down", qPrintable(op)) << op << 500 << false << false << false;
        }
    }
    void backgroundRequests()
    {
        QFETCH(QString, operation);
        QFETCH(int, httpStatus);
        QFETCH(bool, serverAnswersPing);
        QFETCH(bool, result);
        QFETCH(bool, requestOk);
        QVERIFY(f->startAnonymous("TOKEN-ANON", "HASH-ANON", R"({"favoriteMeditations":["a","b"]})"));
        f->tp.http.reset();
        if (serverAnswersPing)
            f->serverUp();
        else
            f->serverDown();
        // The path of the password change is given in its encoded form: the id reset/1?x must stay
        // a single segment and not begin a query.
        const QString path = operation == "favorites" ? "/saveFavorites"
            : operation == "reset"                    ? "/resetPassword"
                                                      : "/changePassword/reset%2F1%3Fx";
        // QUrl::path decodes, so the reply is registered under the decoded path. The encoded form
        // is compared separately further down.
        f->tp.http.on("POST", QUrl("https://server.test" + path).path(), FakeReply{httpStatus});

        auto &m = *f->manager;
        QSignalSpy finished(&m, &AuthenticationManager::RequestFinished);
        const std::optional<bool> outcome = operation == "favorites" ? f->run(m.SubmitFavorites())
            : operation == "reset"                                   ? f->run(m.ResetPassword("kim@example.org"))
                                                                     : f->run(m.ChangePassword("reset/1?x", "new pw"));
        QCOMPARE(outcome, std::optional<bool>(result));
        QVERIFY(!finished.isEmpty());
        // Only the first segment is reported: section turns /changePassword/reset%2F1%3Fx into
        // /changePassword, so the reset id does not get into the signal.
        QCOMPARE(finished.first(), QVariantList({path.section('/', 0, 1), requestOk}));
        const SentRequest sent = f->tp.http.requests().first();
        QCOMPARE(sent.method, QStringLiteral("POST"));
        QCOMPARE(sent.url.path(QUrl::FullyEncoded), path);
        QVERIFY(!sent.url.hasQuery());
        if (operation == "favorites") {
            QCOMPARE(sent.header("Authorization").value_or(""), QByteArray("Bearer TOKEN-ANON"));
            QCOMPARE(sent.formValue("favorites").value_or(""), QStringLiteral(R"({"favoriteMeditations":["a","b"]})"));
        } else {
            // Neither resetting nor changing a password carries the account's token, although one
            // is in force.
            QVERIFY(!sent.header("Authorization"));
            QCOMPARE(sent.form.first().first,
                     operation == "reset" ? QStringLiteral("email") : QStringLiteral("password"));
        }
        // A successful request needs no connection check. After a failure the check stops at the
        // first answer, 3 - 1 * 2 = 1 ping, or uses all its attempts, 3 - 0 * 2 = 3.
        QCOMPARE(f->tp.http.count("/ping"), requestOk ? 0 : 3 - int(serverAnswersPing) * 2);
        QVERIFY(m.Online());
    }

    void changePasswordRefusesDotSegment()
    {
        QVERIFY(f->startAnonymous("T", "H", "{}"));
        f->tp.http.clear();
        QSignalSpy finished(f->manager.get(), &AuthenticationManager::RequestFinished);
        // No path can be built from "..", so no password request is sent. The manager goes on to a
        // connection check as after a failure, but RequestFinished stays silent because no request
        // was made.
        QVERIFY(f->run(f->manager->ChangePassword("..", "pw")));
        QCOMPARE(requestLine(f->tp), QStringList({"GET /ping"}));
        QVERIFY(finished.isEmpty());
    }

    void submitBeforeFavoritesExistSendsNothing()
    {
        // The manager is created but not started, so no favourites have been loaded. Submitting
        // then returns false instead of sending an empty list, which could wipe the one on the
        // server.
        auto &m = f->create();
        const auto submitted = f->run(m.SubmitFavorites());
        QCOMPARE(submitted, std::optional<bool>(false));
        QVERIFY(f->tp.http.requests().isEmpty());
    }

    // Online is set once a check succeeds and is not taken back by later failures, so it does not
    // tell whether the server can be reached right now.
    void onlineNeverFalls()
    {
        QVERIFY(f->startAnonymous("T", "H", "{}"));
        QVERIFY(f->manager->Online());
        f->tp.http.reset();
        f->serverDown();
        QVERIFY(f->run(f->manager->ResetPassword("x@example.org")));
        QVERIFY(f->manager->Online());
    }

    void favoritesDirtyAtEveryProfileLoad()
    {
        QVERIFY(f->startAnonymous("T", "H", "{}"));
        auto &m = *f->manager;
        QVERIFY(m.FavoritesDirty());
        m.setFavoritesDirty(false);
        // Even a refused sign-in loads the profile while online, and that load alone is enough to
        // mark the favourites as out of date again.
        f->tp.http.on("POST", "/login", messageReply(R"({"status":1})"));
        QVERIFY(f->run(m.EmailPasswordLogin("a@b.c", "pw")));
        QVERIFY(m.FavoritesDirty());
    }

    void achievementsLoadedAtStart_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<qint64>("newMinutes");
        // The record is incomplete on purpose: keys that are missing must not keep the others from
        // being read.
        QTest::newRow("stored record") << QByteArray(R"({"NewSessions":4,"NewMindfulMinutes":40})") << qint64(40);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        // The text breaks off inside a key. The start must still succeed and begin with an empty
        // record.
        QTest::newRow("broken") << QByteArray("{\"NewSess") << qint64(0);
    }
    void achievementsLoadedAtStart()
    {
        QFETCH(QByteArray, stored);
        QFETCH(qint64, newMinutes);
        QVERIFY(f->tp.dataDir.writeBytes("achievements.json", stored));
        f->serverDown();
        QVERIFY(f->start());
        QCOMPARE(f->manager->Achievements().NewMindfulMinutes, newMinutes);
    }

    void newerManagerReplacesOlder()
    {
        f->serverDown();
        QVERIFY(f->start());
        // The fixture has to give up ownership, because the newer manager deletes the older one
        // and a second deletion would follow otherwise. QPointer turns null when its object is
        // destroyed, which makes the deletion visible.
        QPointer<AuthenticationManager> older = f->manager.release();
        AuthenticationManager newer(f->platform());
        auto task = newer.Initialize();
        // Checked before the loop runs: the replacement belongs to the first part of Initialize,
        // ahead of anything that waits.
        QVERIFY(!older);
        QCOMPARE(AuthenticationManager::Instance, &newer);
        QVERIFY(f->run(std::move(task)));
    }

    void noSecretInTheLog()
    {
        messagesCaptured.clear();
        // The handler applies to the whole process, so the previous one is kept and put back
        // afterwards.
        const auto previous = qInstallMessageHandler(captureMessages);
        // Turns on all levels of the app's log categories, so that detailed messages which are
        // normally silent are examined too.
        QLoggingCategory::setFilterRules(QStringLiteral("duzuzuda.*=true"));

        // Each token, hash, password and reset id in this test contains the word SECRET, so that
        // one search at the end covers them all.
        QVERIFY(f->startAnonymous("SECRET-TOKEN-ANON", "SECRET-HASH-ANON", "{}"));
        f->tp.http.on(
            "POST", "/login",
            messageReply(R"({"status":0})",
                         {{"Duzuzuda-Authorization", "SECRET-TOKEN-USER"}, {"Duzuzuda-Hash", "SECRET-HASH-USER"}}));
        f->profile(kSignedInProfile);
        QVERIFY(f->run(f->manager->EmailPasswordLogin("kim@example.org", "SECRET-PASSWORD")));
        f->tp.http.on("GET", "/logout", FakeReply{200});
        QVERIFY(f->run(f->manager->Logout()));
        // The failing reply repeats the password in its body, which would expose a log line that
        // quotes the body of an error.
        f->tp.http.on("POST", "/changePassword/SECRET-RESET-ID", FakeReply{500, {}, {}, "SECRET-PASSWORD2"});
        QVERIFY(f->run(f->manager->ChangePassword("SECRET-RESET-ID", "SECRET-PASSWORD2")));
        f->tp.http.on("POST", "/login", FakeReply{500});
        QVERIFY(f->run(f->manager->EmailPasswordLogin("kim@example.org", "SECRET-PASSWORD3")));
        f->social.loggedIn = true;
        f->social.accessToken = "SECRET-SOCIAL-TOKEN";
        f->tp.http.on("POST", "/loginFacebook", okWithToken("SECRET-TOKEN-SOCIAL"));
        QVERIFY(f->run(f->manager->FacebookLogin()));
        // Shows that the sign-in really took place; otherwise the social token might simply have
        // had no occasion to be logged.
        QCOMPARE(f->manager->AuthServerToken(), QStringLiteral("SECRET-TOKEN-SOCIAL"));

        qInstallMessageHandler(previous);
        // With nothing captured the loop below would pass without having examined a single line.
        QVERIFY(!messagesCaptured.isEmpty());
        for (const QString &line : std::as_const(messagesCaptured))
            QVERIFY2(!line.contains("SECRET"), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestAuthenticationManager)
#include "tst_authentication_manager.moc"
