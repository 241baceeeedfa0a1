/*
 * Drives a running account server over HTTP and checks its replies, headers and side effects such
 * as stored favourites and outgoing mail. Each test function, and each row of a data-driven one,
 * gets its own ServerFixture from init(), and cleanup() checks and destroys it. A test that needs
 * other options calls startServer() again, which replaces that fixture, so accounts and tokens
 * have to be created after that call. Results come on two levels: the HTTP status, and a message
 * status in the body, where 0 is success and many refusals are 1 inside an HTTP 200. Expiry and
 * lock times are crossed with fx->advance() instead of waiting.
 */
#include "AccountService.h"
#include "Database.h"
#include "DatabaseUrl.h"
#include "ServerTestMain.h"
#include "account/model/UserProfile.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QTcpSocket>

using namespace dz::server;
using namespace dz::server::test;

// Accounts over HTTP: every endpoint's success and refusal, on the suite's database.
class AccountsTest : public QObject {
    Q_OBJECT
public:
    explicit AccountsTest(Backend backend) : m_backend(backend) { }

private:
    Backend m_backend;
    std::unique_ptr<ServerFixture> fx;

    // The new fixture is built before the assignment destroys the old one, so for a moment both
    // exist. A failing QVERIFY2 returns from this helper only: it marks the test as failed, but a
    // test that called it directly runs on.
    void startServer(ServerFixture::Options options = {})
    {
        fx = std::make_unique<ServerFixture>(m_backend, options);
        QVERIFY2(fx->ok(), qPrintable(fx->error()));
    }
    // The token of an anonymous session travels as a form field here, not as an Authorization
    // header as it does for /register. Left out, it is sent as an empty field, which is a plain
    // sign-in.
    HttpResult login(const QString &email, const QString &password, const QByteArray &token = {})
    {
        return fx->post("/login", {{"username", email}, {"password", password}, {"token", QString::fromLatin1(token)}});
    }
    static ServerFixture::Options withDevIdentity()
    {
        ServerFixture::Options o;
        o.devIdentityProvider = true;
        return o;
    }
    // Slower than the server's default, so a sign-in is surely still hashing when a quick
    // request arrives, even on a busy machine.
    static ServerFixture::Options withRealHashing()
    {
        ServerFixture::Options o;
        o.passwordCost = PasswordCost::interactive();
        o.passwordCost.opsLimit *= 4;
        return o;
    }
    // Keeps the order the server sent, so comparing the result also checks ordering and
    // duplicates. It needs a token that /profile accepts, because the key is looked up on a const
    // json, which requires it to be present.
    QStringList favoritesOf(const QByteArray &token)
    {
        QStringList ids;
        const nlohmann::json profile = bodyJson(fx->get("/profile", ServerFixture::bearer(token)));
        for (const auto &id : profile["favoriteMeditations"])
            ids.append(QString::fromStdString(id.get<std::string>()));
        return ids;
    }

private slots:
    // A QSKIP in initTestCase() skips all the tests of the class, so an unavailable backend gives
    // a skipped suite and not a failed one.
    void initTestCase()
    {
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void init() { startServer(); }
    // Adds a check to the tests that leave their fixture in place: its count of replies without a
    // length must be 0. If the comparison fails it returns before the reset, and the next
    // startServer() replaces the fixture instead. A fixture that a test replaced midway is not
    // checked.
    void cleanup()
    {
        // The fixture may already be gone when a test has reset it.
        if (fx)
            QCOMPARE(fx->repliesWithoutLength, 0);
        fx.reset();
    }

    void pingAnswers()
    {
        const HttpResult r = fx->get("/ping");
        QCOMPARE(r.status, 200);
    }

    // The rows near a real route matter most: "/pingx" must not match "/ping", an empty id must
    // not reach the changePassword handler, and a known path with the wrong method counts as
    // unknown, so 404 is expected and not 405.
    void unknownPathsAre404_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("unknown") << QByteArray("GET") << "/nothing-here";
        QTest::newRow("root") << QByteArray("GET") << "/";
        QTest::newRow("prefix of a route") << QByteArray("GET") << "/pingx";
        QTest::newRow("changePassword without id") << QByteArray("POST") << "/changePassword/";
        QTest::newRow("GET of a POST route") << QByteArray("GET") << "/login";
    }
    void unknownPathsAre404()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        const HttpResult r = method == "GET" ? fx->get(path) : fx->post(path, {});
        QCOMPARE(r.status, 404);
    }

    // A body over the size limit gets a proper 413 reply, and the ping afterwards shows that the
    // server still takes requests.
    void oversizedBodiesAreRefused()
    {
        // The body is already form-encoded, hence postRaw(). The password alone is 100 * 1024 =
        // 102400 bytes, so the body is over 100 KiB whatever the short prefix adds.
        const QByteArray big = "email=a%40example.com&password=" + QByteArray(100 * 1024, 'x');
        QCOMPARE(fx->postRaw("/register", big).status, 413);
        QCOMPARE(fx->get("/ping").status, 200);
    }

    void registerAnonymousGivesTokenAndHash()
    {
        const HttpResult r = fx->get("/registerAnonymous");
        QCOMPARE(r.status, 200);
        QCOMPARE(messageStatus(r), 0);
        const QByteArray token = r.header(AccountService::TOKEN_HEADER);
        const QByteArray hash = r.header(AccountService::HASH_HEADER);
        // 256 bits are 32 bytes, which base64 turns into 44 characters ending in one "="; without
        // that padding 43 remain.
        QCOMPARE(token.size(), 43); // 256 bits, URL-safe, no padding
        QCOMPARE(hash.size(), 43);
        QVERIFY(token != hash);
        // Letters, digits, "-" and "_" can stand in a URL or a header unescaped. The cast is
        // needed because isalnum() is undefined for negative values, which a plain char may hold.
        for (const QByteArray &secret : {token, hash})
            for (char c : secret)
                QVERIFY2(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_', secret.constData());

        const nlohmann::json profile = bodyJson(fx->get("/profile", ServerFixture::bearer(token)));
        QCOMPARE(profile["anonymous"].get<bool>(), true);
        // For an anonymous account the key is left out altogether, not sent as null or as an empty
        // string.
        QVERIFY(!profile.contains("email"));
        QVERIFY(profile["favoriteMeditations"].empty());
    }

    // Creates one secret of each kind through the server, then reads the stored columns over a
    // second database connection and looks for the plain text in them. Without the setup calls the
    // queries would have nothing to compare.
    void secretsAreStoredOnlyAsHashes()
    {
        const auto [token, hash] = fx->anonymous();
        fx->registered("stored@example.com", "password-1");
        fx->post("/resetPassword", {{"email", "stored@example.com"}});
        const QString link = fx->lastMailLink();
        // The id is whatever follows the last slash, so a link ending in "/abc" gives "abc".
        const QByteArray resetId = link.mid(link.lastIndexOf('/') + 1).toLatin1();
        // An empty id would count as contained in any stored value and make the search below fail
        // for the wrong reason.
        QVERIFY(!resetId.isEmpty());

        auto db = Database::open(DatabaseUrl::parse(fx->databaseUrl()).value());
        QVERIFY(db);
        const QStringList columns = {"SELECT token_hash FROM tokens", "SELECT credential_hash FROM hash_credentials",
                                     "SELECT id_hash FROM password_resets", "SELECT password_hash FROM accounts"};
        for (const QString &sql : columns) {
            // Declared inside the loop, so the query is destroyed before the connection it uses.
            QSqlQuery q(db.value()->connection());
            QVERIFY(q.exec(sql));
            while (q.next()) {
                const QString stored = q.value(0).toString();
                QVERIFY(!stored.contains(QString::fromLatin1(token)));
                QVERIFY(!stored.contains(QString::fromLatin1(hash)));
                QVERIFY(!stored.contains(QString::fromLatin1(resetId)));
                QVERIFY(!stored.contains("password-1"));
            }
        }
    }

    // Parses the replies with UserProfile, the model from outside the server code, so a change to
    // the JSON that the model can't read fails here even where the tests on raw JSON still pass.
    void profileIsWhatTheAppReads()
    {
        const auto [anonToken, anonHash] = fx->anonymous();
        const auto anonymous = bodyJson(fx->get("/profile", ServerFixture::bearer(anonToken)));
        QVERIFY(anonymous.is_object());
        const dz::UserProfile before = dz::UserProfile::fromJson(anonymous);
        QVERIFY(before.anonymous);
        QVERIFY(!before.email);
        // The list is optional in the model: it has to be present and empty, which is not the same
        // as missing.
        QVERIFY(before.favoriteMeditations && before.favoriteMeditations->isEmpty());

        const QByteArray token = fx->registered("reader@example.com", "password-1");
        // "m2" before "m1" is deliberate, as a server that sorted the ids would fail the
        // comparison below.
        fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":["m2","m1"]})"}},
                 ServerFixture::bearer(token));
        const dz::UserProfile after =
            dz::UserProfile::fromJson(bodyJson(fx->get("/profile", ServerFixture::bearer(token))));
        QVERIFY(!after.anonymous);
        QCOMPARE(after.email.value_or(QString()), QString("reader@example.com"));
        QVERIFY(after.favoriteMeditations);
        QCOMPARE(*after.favoriteMeditations, (QStringList{"m2", "m1"}));
    }

    // A hash credential gives a new token for the same account. The favourite saved under the
    // first token proves that the account is the same, since an anonymous profile carries no
    // address to compare.
    void loginHashSignsInAgain()
    {
        const auto [token, hash] = fx->anonymous();
        fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":["m1"]})"}}, ServerFixture::bearer(token));
        const HttpResult r = fx->post("/loginHash", {{"hash", QString::fromLatin1(hash)}});
        QCOMPARE(messageStatus(r), 0);
        const QByteArray fresh = r.header(AccountService::TOKEN_HEADER);
        QVERIFY(!fresh.isEmpty());
        QVERIFY(fresh != token);
        QCOMPARE(favoritesOf(fresh), QStringList{"m1"});
    }

    void loginHashRefusals_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::newRow("unknown") << "NoSuchCredentialNoSuchCredentialNoSuchCred";
        QTest::newRow("empty") << "";
    }
    // An unknown and an empty credential are answered alike: one error text and no token header,
    // so a client can't take the refusal for a session.
    void loginHashRefusals()
    {
        QFETCH(QString, hash);
        const HttpResult r = fx->post("/loginHash", {{"hash", hash}});
        QCOMPARE(r.status, 200);
        QCOMPARE(messageStatus(r), 1);
        QVERIFY(!r.hasHeader(AccountService::TOKEN_HEADER));
        QCOMPARE(errorTexts(r).size(), 1);
    }

    // Registering with the token of an anonymous account turns that account into a registered one
    // in place. The old token stays valid, the favourites stay, and the hash credential handed out
    // earlier leads to the registered account.
    void registerUpgradesTheAnonymousAccount()
    {
        const auto [token, hash] = fx->anonymous();
        fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":["a","b"]})"}},
                 ServerFixture::bearer(token));
        const HttpResult r = fx->post("/register", {{"email", "New.User@Example.com"}, {"password", "long enough"}},
                                      ServerFixture::bearer(token));
        QCOMPARE(messageStatus(r), 0);
        const nlohmann::json profile = bodyJson(fx->get("/profile", ServerFixture::bearer(token)));
        QCOMPARE(profile["anonymous"].get<bool>(), false);
        QCOMPARE(QString::fromStdString(profile["email"].get<std::string>()), QString("new.user@example.com"));
        QCOMPARE(favoritesOf(token), (QStringList{"a", "b"}));
        // The same hash credential now signs in to the registered account.
        const HttpResult again = fx->post("/loginHash", {{"hash", QString::fromLatin1(hash)}});
        QCOMPARE(bodyJson(fx->get("/profile",
                                  ServerFixture::bearer(again.header(AccountService::TOKEN_HEADER))))["anonymous"]
                     .get<bool>(),
                 false);
    }

    // Registration without a session creates the account but does not sign in: there is no token
    // header, so a login has to follow. The password has exactly 8 characters, the shortest length
    // accepted.
    void registerWithoutTokenCreatesAnAccount()
    {
        const HttpResult r = fx->post("/register", {{"email", "solo@example.com"}, {"password", "12345678"}});
        QCOMPARE(messageStatus(r), 0);
        QVERIFY(!r.hasHeader(AccountService::TOKEN_HEADER));
        QCOMPARE(messageStatus(login("solo@example.com", "12345678")), 0);
    }

    void registerRefusals_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("errors");
        const QString invalid = "Please enter a valid e-mail address.";
        const QString shortPw = "The password must be at least 8 characters long.";
        const QString taken = "This e-mail address is already registered.";
        QTest::newRow("no at sign") << "user.example.com"
                                    << "12345678" << QStringList{invalid};
        QTest::newRow("no domain dot") << "user@example"
                                       << "12345678" << QStringList{invalid};
        QTest::newRow("empty e-mail") << ""
                                      << "12345678" << QStringList{invalid};
        QTest::newRow("seven characters") << "user@example.com"
                                          << "1234567" << QStringList{shortPw};
        // Seven characters, but 14 bytes in UTF-8. A length check that counted bytes would let
        // this password through.
        QTest::newRow("seven non-ASCII characters") << "user@example.com"
                                                    << "äöüßéèê" << QStringList{shortPw};
        // Both problems are reported in one reply, the address first; the test compares the whole
        // list, so the order counts.
        QTest::newRow("both") << "nope"
                              << "short" << QStringList{invalid, shortPw};
        QTest::newRow("taken") << "taken@example.com"
                               << "12345678" << QStringList{taken};
        // Addresses are compared without regard to case, so a second account can't be made by
        // changing capitals.
        QTest::newRow("taken, other case") << "TAKEN@example.com"
                                           << "12345678" << QStringList{taken};
    }
    void registerRefusals()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QStringList, errors);
        // Only the "taken" rows depend on this account. Its reply isn't checked here, but those
        // rows would fail without it.
        fx->post("/register", {{"email", "taken@example.com"}, {"password", "first-password"}});
        const HttpResult r = fx->post("/register", {{"email", email}, {"password", password}});
        QCOMPARE(r.status, 200);
        QCOMPARE(messageStatus(r), 1);
        QCOMPARE(errorTexts(r), errors);
    }

    // Signing in with the token of an anonymous session merges that session's favourites into the
    // account. The account's own list comes first, and ids it already has are not added twice:
    // [kept, shared] plus [shared, new] gives [kept, shared, new].
    void loginCarriesAnonymousFavoritesOver()
    {
        const QByteArray registeredToken = fx->registered("fav@example.com", "password-1");
        fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":["kept","shared"]})"}},
                 ServerFixture::bearer(registeredToken));
        const auto [anonToken, anonHash] = fx->anonymous();
        fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":["shared","new"]})"}},
                 ServerFixture::bearer(anonToken));

        const HttpResult r = login("fav@example.com", "password-1", anonToken);
        QCOMPARE(messageStatus(r), 0);
        QVERIFY(r.hasHeader(AccountService::TOKEN_HEADER));
        QVERIFY(r.hasHeader(AccountService::HASH_HEADER));
        QCOMPARE(favoritesOf(r.header(AccountService::TOKEN_HEADER)), (QStringList{"kept", "shared", "new"}));
    }

    void loginRefusals_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "who@example.com"
                                        << "wrong-password";
        QTest::newRow("unknown e-mail") << "nobody@example.com"
                                        << "password-1";
        QTest::newRow("empty password") << "who@example.com"
                                        << "";
    }
    // A wrong password, an unknown address and an empty password get the same text and status, so
    // the reply doesn't tell whether an address has an account.
    void loginRefusals()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        fx->registered("who@example.com", "password-1");
        const HttpResult r = login(email, password);
        QCOMPARE(r.status, 200);
        QCOMPARE(messageStatus(r), 1);
        QCOMPARE(errorTexts(r), QStringList{"Wrong e-mail or password."});
        QVERIFY(!r.hasHeader(AccountService::TOKEN_HEADER));
    }

    // Uses postRaw() to fix the exact bytes on the wire, which a form built from key and value
    // pairs would leave to the fixture's encoding.
    void formBodiesDecodePlusAsSpace()
    {
        // "correct+horse" on the wire is "correct horse"; "%2B" is a real "+".
        fx->postRaw("/register", "email=plus%2Btag@example.com&password=correct+horse+battery");
        QCOMPARE(messageStatus(login("plus+tag@example.com", "correct horse battery")), 0);
        // Signing in with real plus signs must fail. If it worked, the server would have kept the
        // "+" of the body instead of decoding it.
        QCOMPARE(messageStatus(login("plus+tag@example.com", "correct+horse+battery")), 1);
    }

    // The failures up to the limit get the ordinary refusal, and the lock shows from the next
    // attempt on. That attempt uses the right password and other capitals, so it also proves that
    // the count belongs to the normalised address.
    void repeatedFailedLoginsAreThrottled()
    {
        fx->registered("slow@example.com", "password-1");
        for (int i = 0; i < AccountService::THROTTLE_FAILURES; ++i)
            QCOMPARE(errorTexts(login("slow@example.com", "wrong")), QStringList{"Wrong e-mail or password."});
        // Locked now, even with the right password …
        const HttpResult locked = login("SLOW@example.com", "password-1");
        QCOMPARE(messageStatus(locked), 1);
        QVERIFY(errorTexts(locked).first().startsWith("Too many failed sign-in attempts"));
        // … other addresses are not affected …
        fx->registered("other@example.com", "password-2");
        QCOMPARE(messageStatus(login("other@example.com", "password-2")), 0);
        // … and after the lock time it works again.
        fx->advance(AccountService::THROTTLE_LOCK_SECONDS + 1);
        QCOMPARE(messageStatus(login("slow@example.com", "password-1")), 0);
    }

    // Makes more failures in total than the limit, but half a window apart, so only the latest two
    // or three fall within one window. The account must stay open, which shows that old failures
    // stop counting.
    void failuresSpreadOutDoNotLock()
    {
        fx->registered("spread@example.com", "password-1");
        for (int i = 0; i < AccountService::THROTTLE_FAILURES + 2; ++i) {
            login("spread@example.com", "wrong");
            fx->advance(AccountService::THROTTLE_WINDOW_SECONDS / 2);
        }
        QCOMPARE(messageStatus(login("spread@example.com", "password-1")), 0);
    }

    // Two paths times four headers make eight rows: no header, a token that was not issued,
    // another scheme, and "Bearer" with nothing after it.
    void profileAndLogoutRefuseBadTokens_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization");
        for (const QString path : {"/profile", "/logout"}) {
            QTest::addRow("%s no header", qPrintable(path)) << path << QByteArray();
            QTest::addRow("%s unknown token", qPrintable(path)) << path << QByteArray("Bearer not-a-token");
            QTest::addRow("%s not bearer", qPrintable(path)) << path << QByteArray("Basic dXNlcjpwYXNz");
            QTest::addRow("%s empty bearer", qPrintable(path)) << path << QByteArray("Bearer ");
        }
    }
    void profileAndLogoutRefuseBadTokens()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        // Makes sure that a valid session exists, so the 401 is about the header sent and not
        // about there being no sessions at all.
        fx->anonymous();
        ServerFixture::Headers headers;
        // An empty value stands for sending no Authorization header, which differs from sending an
        // empty one.
        if (!authorization.isEmpty())
            headers.append({"Authorization", authorization});
        QCOMPARE(fx->get(path, headers).status, 401);
    }

    void tokensExpire()
    {
        const auto [token, hash] = fx->anonymous();
        // Ten seconds before the end the token still works; 20 more seconds put the clock 10 past
        // the end. The successful request in between also shows that using a token does not extend
        // its life.
        fx->advance(AccountService::TOKEN_LIFETIME_SECONDS - 10);
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(token)).status, 200);
        fx->advance(20);
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(token)).status, 401);
        // This endpoint reports an expired token in the message status, as 2, where /profile
        // answers with HTTP 401.
        QCOMPARE(messageStatus(fx->get("/meditation-url/any", ServerFixture::bearer(token))), 2);
        // The hash credential still brings the device back.
        QCOMPARE(messageStatus(fx->post("/loginHash", {{"hash", QString::fromLatin1(hash)}})), 0);
    }

    // Two sign-ins to one account give two independent tokens. Ending the first leaves the second
    // working, and a second logout with the ended token is refused like one with an unknown token.
    void logoutEndsOnlyThatToken()
    {
        fx->registered("two@example.com", "password-1");
        const QByteArray first = login("two@example.com", "password-1").header(AccountService::TOKEN_HEADER);
        const QByteArray second = login("two@example.com", "password-1").header(AccountService::TOKEN_HEADER);
        QCOMPARE(fx->get("/logout", ServerFixture::bearer(first)).status, 200);
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(first)).status, 401);
        QCOMPARE(fx->get("/logout", ServerFixture::bearer(first)).status, 401);
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(second)).status, 200);
    }

    void saveFavoritesStoresTheList()
    {
        const auto [token, hash] = fx->anonymous();
        QCOMPARE(fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":["b","a","b"]})"}},
                          ServerFixture::bearer(token))
                     .status,
                 200);
        // Duplicates are dropped and the first position is kept, so [b, a, b] is stored as [b, a].
        QCOMPARE(favoritesOf(token), (QStringList{"b", "a"}));
        QCOMPARE(
            fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":[]})"}}, ServerFixture::bearer(token))
                .status,
            200);
        // Saving replaces the list and does not add to it, so an empty list clears the favourites.
        QCOMPARE(favoritesOf(token), QStringList{});
    }

    // The first two rows fail on the session, with 401. The others have a valid token and fail on
    // the content, with 400: broken JSON, a string where a list belongs, numbers instead of
    // strings, and a missing key.
    void saveFavoritesRefusals_data()
    {
        QTest::addColumn<QString>("authorization"); // "own": the account's token
        QTest::addColumn<QString>("favorites");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << ""
                                  << R"({"favoriteMeditations":["a"]})" << 401;
        QTest::newRow("unknown token") << "not-a-token"
                                       << R"({"favoriteMeditations":["a"]})" << 401;
        QTest::newRow("not JSON") << "own"
                                  << "favourite a" << 400;
        QTest::newRow("not a list") << "own"
                                    << R"({"favoriteMeditations":"a"})" << 400;
        QTest::newRow("not strings") << "own"
                                     << R"({"favoriteMeditations":[1,2]})" << 400;
        QTest::newRow("no list") << "own"
                                 << R"({"other":[]})" << 400;
    }
    // Saves a known list first, so that a refused request can be shown to leave the stored
    // favourites untouched, not merely to return an error.
    void saveFavoritesRefusals()
    {
        QFETCH(QString, authorization);
        QFETCH(QString, favorites);
        QFETCH(int, status);
        const auto [token, hash] = fx->anonymous();
        fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":["before"]})"}},
                 ServerFixture::bearer(token));
        const HttpResult r =
            fx->post("/saveFavorites", {{"favorites", favorites}}, authorizationFor(authorization, token));
        QCOMPARE(r.status, status);
        QCOMPARE(favoritesOf(token), QStringList{"before"});
    }

    // Goes from the request through the mailed link to the new password. The id in the path is the
    // only proof asked for; no session token is sent. After the change the new password works, the
    // old one does not, and the id is spent.
    void passwordResetRoundTrip()
    {
        fx->registered("forgot@example.com", "old-password");
        QCOMPARE(fx->post("/resetPassword", {{"email", "Forgot@Example.com"}}).status, 200);
        const QString link = fx->lastMailLink();
        QVERIFY2(link.startsWith("duzuzuda://forgotpassword/"), qPrintable(link));
        const QString id = link.mid(link.lastIndexOf('/') + 1);
        QVERIFY(!id.contains('/'));

        QCOMPARE(fx->post("/changePassword/" + id, {{"password", "new-password"}}).status, 200);
        QCOMPARE(messageStatus(login("forgot@example.com", "new-password")), 0);
        QCOMPARE(messageStatus(login("forgot@example.com", "old-password")), 1);
        // Used once; the delivered mail is gone from the outbox too.
        QCOMPARE(fx->post("/changePassword/" + id, {{"password", "third-password"}}).status, 410);
        QCOMPARE(fx->mailCount(), 0);
    }

    // A password change ends what was handed out before it: session tokens, hash credentials and
    // other reset links of the same account. Another account is signed in alongside to show that
    // the clean-up stays within one account.
    void aPasswordChangeEndsTheAccountsSessionsAndLinks()
    {
        fx->registered("owner@example.com", "old-password");
        const HttpResult signedIn = login("owner@example.com", "old-password");
        const QByteArray tokenA = signedIn.header(AccountService::TOKEN_HEADER);
        const QByteArray hashA = signedIn.header(AccountService::HASH_HEADER);
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(tokenA)).status, 200);
        // Someone else's account keeps its sessions.
        const QByteArray other = fx->registered("other@example.com", "other-password");

        fx->post("/resetPassword", {{"email", "owner@example.com"}});
        const QString older = fx->lastMailLink();
        // Puts a second between the two requests so that they don't carry the same time.
        fx->advance(1);
        fx->post("/resetPassword", {{"email", "owner@example.com"}});
        const QString newer = fx->lastMailLink();
        QVERIFY(older != newer);
        const auto idOf = [](const QString &link) { return link.mid(link.lastIndexOf('/') + 1); };

        QCOMPARE(fx->post("/changePassword/" + idOf(newer), {{"password", "new-password"}}).status, 200);
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(tokenA)).status, 401);
        // The hash credential has to go as well; otherwise a device holding it could fetch a new
        // token after the change.
        QCOMPARE(messageStatus(fx->post("/loginHash", {{"hash", QString::fromLatin1(hashA)}})), 1);
        QCOMPARE(fx->post("/changePassword/" + idOf(older), {{"password", "third-password"}}).status, 410);
        QCOMPARE(fx->mailCount(), 0); // the older mail, not sent yet, is not sent at all
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(other)).status, 200);
        // The device that changed it signs in again with the new password.
        const QByteArray tokenB = login("owner@example.com", "new-password").header(AccountService::TOKEN_HEADER);
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(tokenB)).status, 200);
    }

    // The limit per address is silent: requests beyond it still get 200, and only the number of
    // mails shows that they were dropped. With a limit of 3, for example, five requests would
    // leave three mails. The unknown address adds none.
    void resetMailsPerAddressAreLimited()
    {
        fx->registered("many@example.com", "old-password");
        const int limit = RateLimits().resetsPerAddress;
        for (int i = 0; i < limit + 2; ++i) {
            QCOMPARE(fx->post("/resetPassword", {{"email", "many@example.com"}}).status, 200);
            QCOMPARE(fx->post("/resetPassword", {{"email", "nobody@example.com"}}).status, 200);
        }
        QCOMPARE(fx->mailCount(), limit);
        // A window later (the earlier mails have expired by then) there is a new one.
        fx->advance(RateLimits().resetAddressWindowSeconds);
        QCOMPARE(fx->post("/resetPassword", {{"email", "many@example.com"}}).status, 200);
        QCOMPARE(fx->mailCount(), 1);
    }

    // Unlike the limit per address, the limit per client is visible, as a 429 with a Retry-After
    // header. It counts requests whether or not the address has an account, so the refusal gives
    // nothing away either.
    void resetRequestsPerClientAreLimited()
    {
        ServerFixture::Options options;
        options.rateLimits.resetsPerClient = 4;
        // The test connects from the local host, so that address has to be a trusted proxy before
        // X-Forwarded-For is taken as the client's address. Without it, both simulated clients
        // would count as one.
        options.trustedProxies = {QHostAddress(QHostAddress::LocalHost)};
        startServer(options);
        fx->registered("client@example.com", "old-password");
        const ServerFixture::Headers from = {{"X-Forwarded-For", "198.51.100.7"}};
        // Alternates between an unknown and a registered address, two requests each, and so uses
        // up the client's allowance of 4.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(
                fx->post("/resetPassword", {{"email", i % 2 ? "client@example.com" : "x@example.com"}}, from).status,
                200);
        // Over the limit the answer is the same for an address with and without an account.
        for (const QString email : {"client@example.com", "x@example.com"}) {
            const HttpResult r = fx->post("/resetPassword", {{"email", email}}, from);
            QCOMPARE(r.status, 429);
            QVERIFY(r.header("Retry-After").toInt() > 0);
        }
        // Another client behind the same proxy is not held up.
        QCOMPARE(fx->post("/resetPassword", {{"email", "x@example.com"}}, {{"X-Forwarded-For", "198.51.100.8"}}).status,
                 200);
    }

    // With a limit of 3, three requests are let through, the fourth gets 429, and after the window
    // the same request passes again.
    void signInsAndRegistrationsPerClientAreLimited_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << "/login";
        QTest::newRow("registration") << "/register";
    }
    void signInsAndRegistrationsPerClientAreLimited()
    {
        QFETCH(QString, path);
        ServerFixture::Options options;
        options.rateLimits.signInsPerClient = 3;
        options.rateLimits.registrationsPerClient = 3;
        startServer(options);
        // Both forms are refused by the handler, yet with HTTP 200, so the same request can be
        // repeated and gives the same status until the limit steps in. It follows that refused
        // attempts count towards the limit. The invalid address also keeps the first registration
        // from succeeding and changing the later answers.
        const ServerFixture::Form form = path == "/login"
            ? ServerFixture::Form{{"username", "who@example.com"}, {"password", "password-1"}, {"token", ""}}
            : ServerFixture::Form{{"email", "not an address"}, {"password", "password-1"}};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(fx->post(path, form).status, 200);
        const HttpResult refused = fx->post(path, form);
        QCOMPARE(refused.status, 429);
        QVERIFY(refused.header("Retry-After").toInt() > 0);
        // The limit covers the sign-in or registration path, not the client as a whole.
        QCOMPARE(fx->get("/ping").status, 200);
        fx->advance(path == "/login" ? options.rateLimits.signInWindowSeconds
                                     : options.rateLimits.registrationWindowSeconds);
        QCOMPARE(fx->post(path, form).status, 200);
    }

    // An unknown, an invalid and an empty address get the same 200 as a registered one. The only
    // difference is that no mail is queued, which the caller can't see.
    void resetPasswordRevealsNothing_data()
    {
        QTest::addColumn<QString>("email");
        QTest::newRow("unknown") << "stranger@example.com";
        QTest::newRow("not an address") << "not an address";
        QTest::newRow("empty") << "";
    }
    void resetPasswordRevealsNothing()
    {
        QFETCH(QString, email);
        const HttpResult r = fx->post("/resetPassword", {{"email", email}});
        QCOMPARE(r.status, 200);
        QCOMPARE(fx->mailCount(), 0);
    }

    // "real" in the first column stands for the id from a mail that was really requested; other
    // values are sent as they are. The numbers are wrapped in qint64 because Qt Test requires each
    // value to have exactly the type of its column.
    void changePasswordRefusals_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("password");
        QTest::addColumn<qint64>("wait");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown id") << "x7TdYb2cUnknownIdUnknownIdUnknownIdUnknown"
                                    << "new-password" << qint64(0) << 410;
        // An escaped slash and a real one both have to end as an unknown id, with 410. They must
        // not fall through to another route or to a 404.
        QTest::newRow("encoded slash") << "abc%2Fdef"
                                       << "new-password" << qint64(0) << 410;
        QTest::newRow("two segments") << "abc/def"
                                      << "new-password" << qint64(0) << 410;
        // Waits exactly the lifetime and not a second more, so an id is already invalid at the
        // moment its lifetime is reached.
        QTest::newRow("expired id") << "real"
                                    << "new-password" << AccountService::RESET_LIFETIME_SECONDS << 410;
        QTest::newRow("too short") << "real"
                                   << "short" << qint64(0) << 400;
    }
    // Requests a real reset for each row, even where another id is sent, so that a pending reset
    // exists. Signing in with the old password at the end proves that the refused change altered
    // nothing.
    void changePasswordRefusals()
    {
        QFETCH(QString, which);
        QFETCH(QString, password);
        QFETCH(qint64, wait);
        QFETCH(int, status);
        fx->registered("reset@example.com", "old-password");
        fx->post("/resetPassword", {{"email", "reset@example.com"}});
        const QString link = fx->lastMailLink();
        const QString id = which == "real" ? link.mid(link.lastIndexOf('/') + 1) : which;
        fx->advance(wait);
        QCOMPARE(fx->post("/changePassword/" + id, {{"password", password}}).status, status);
        QCOMPARE(messageStatus(login("reset@example.com", "old-password")), 0);
    }

    // A password that is too short must be refused before the id is spent. Otherwise a typing
    // mistake would force the user to request another mail.
    void shortPasswordLeavesTheResetIdUsable()
    {
        fx->registered("again@example.com", "old-password");
        fx->post("/resetPassword", {{"email", "again@example.com"}});
        const QString link = fx->lastMailLink();
        const QString id = link.mid(link.lastIndexOf('/') + 1);
        const HttpResult refused = fx->post("/changePassword/" + id, {{"password", "short"}});
        QCOMPARE(refused.status, 400);
        // The refusal says why, for the screen to show.
        QCOMPARE(messageStatus(refused), 1);
        QCOMPARE(errorTexts(refused), QStringList{"The password must be at least 8 characters long."});
        QCOMPARE(fx->post("/changePassword/" + id, {{"password", "long-enough"}}).status, 200);
    }

    // With the default options the endpoint answers with a readable refusal, and the path that
    // issues development tokens does not exist at all.
    void facebookSignInIsOffByDefault()
    {
        const HttpResult r = fx->post("/loginFacebook", {{"facebookToken", "anything"}});
        QCOMPARE(messageStatus(r), 1);
        QCOMPARE(errorTexts(r), QStringList{"Facebook sign-in is not available."});
        QCOMPARE(fx->get("/dev-identity/token?user=alice").status, 404);
    }

    void facebookSignInWithTheDevelopmentProvider()
    {
        startServer(withDevIdentity());
        // The anonymous account is created after the restart, because the token has to belong to
        // the server now running.
        const auto [anonToken, anonHash] = fx->anonymous();
        fx->post("/saveFavorites", {{"favorites", R"({"favoriteMeditations":["m1"]})"}},
                 ServerFixture::bearer(anonToken));
        const HttpResult issued = fx->get("/dev-identity/token?user=alice&email=alice@example.com");
        QCOMPARE(issued.status, 200);
        const QString accessToken = QString::fromStdString(bodyJson(issued)["accessToken"].get<std::string>());

        // The anonymous account becomes alice's.
        const HttpResult first =
            fx->post("/loginFacebook", {{"facebookToken", accessToken}}, ServerFixture::bearer(anonToken));
        QCOMPARE(messageStatus(first), 0);
        const QByteArray token = first.header(AccountService::TOKEN_HEADER);
        const nlohmann::json profile = bodyJson(fx->get("/profile", ServerFixture::bearer(token)));
        QCOMPARE(profile["anonymous"].get<bool>(), false);
        QCOMPARE(profile["email"].get<std::string>(), std::string("alice@example.com"));
        QCOMPARE(favoritesOf(token), QStringList{"m1"});

        // From another device, the same person reaches the same account.
        const HttpResult second = fx->post("/loginFacebook", {{"facebookToken", accessToken}});
        // No bearer token is sent this time, so the account can be found only through the identity
        // in the access token. The favourite proves that it is the one from the first sign-in.
        QCOMPARE(favoritesOf(second.header(AccountService::TOKEN_HEADER)), QStringList{"m1"});
    }

    void facebookSignInRefusesUnverifiedTokens_data()
    {
        QTest::addColumn<QString>("mutation");
        QTest::newRow("forged signature") << "signature";
        QTest::newRow("changed user") << "payload";
        QTest::newRow("expired") << "expired";
        QTest::newRow("plain text") << "plain";
    }
    // Starts from a token the provider really issued and spoils one thing per row, so each refusal
    // can be put down to that change. The "plain" row drops the token and sends just the user
    // name.
    void facebookSignInRefusesUnverifiedTokens()
    {
        QFETCH(QString, mutation);
        startServer(withDevIdentity());
        QString accessToken = QString::fromStdString(
            bodyJson(fx->get("/dev-identity/token?user=mallory"))["accessToken"].get<std::string>());
        // Changes the last character but one, since the final character of unpadded base64 can
        // hold bits that a decoder ignores. An "A" becomes "B" and anything else becomes "A", so
        // the token differs in any case.
        if (mutation == "signature")
            accessToken[accessToken.size() - 2] = accessToken[accessToken.size() - 2] == 'A' ? 'B' : 'A';
        else if (mutation == "payload")
            accessToken.replace(6, 4, "eyJz");
        else if (mutation == "expired")
            fx->advance(3601);
        else
            accessToken = "mallory";
        const HttpResult r = fx->post("/loginFacebook", {{"facebookToken", accessToken}});
        QCOMPARE(messageStatus(r), 1);
        QVERIFY(!r.hasHeader(AccountService::TOKEN_HEADER));
    }

    // Collects what is logged while a server starts, goes through the sign-in, reset and logout
    // paths and shuts down, then searches each line for each secret used. There is no check in
    // this function between installing and restoring the handler: a failing one would return early
    // and leave the handler writing to a destroyed list.
    void noSecretReachesTheLog()
    {
        // A message handler is a plain function pointer, so the lambda can't capture anything. The
        // list and the previous handler are reached through statics instead.
        static QStringList *seen = nullptr;
        QStringList lines;
        seen = &lines;
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            seen->append(text);
            previous(type, context, text);
        });
        // Turns on all levels of the server's categories, debug included, as a secret may show up
        // only in the detailed messages. This and the handler come before startServer(), so that
        // messages from start-up are caught too.
        QLoggingCategory::setFilterRules(QStringLiteral("duzuzuda.*=true"));
        startServer(withDevIdentity());

        QByteArrayList secrets;
        const auto [anonToken, anonHash] = fx->anonymous();
        secrets << anonToken << anonHash << "first-password"
                << "wrong-password"
                << "second-password";
        fx->post("/register", {{"email", "quiet@example.com"}, {"password", "first-password"}},
                 ServerFixture::bearer(anonToken));
        // Runs into the lock on purpose, so that the messages for failed and throttled sign-ins
        // are among those checked. The clock then moves past the lock, or the right password would
        // be refused and no new token handed out.
        for (int i = 0; i < AccountService::THROTTLE_FAILURES; ++i)
            login("quiet@example.com", "wrong-password");
        fx->advance(AccountService::THROTTLE_LOCK_SECONDS + 1);
        const HttpResult signedIn = login("quiet@example.com", "first-password", anonToken);
        secrets << signedIn.header(AccountService::TOKEN_HEADER) << signedIn.header(AccountService::HASH_HEADER);
        fx->post("/resetPassword", {{"email", "quiet@example.com"}});
        const QString link = fx->lastMailLink();
        secrets << link.mid(link.lastIndexOf('/') + 1).toLatin1();
        fx->post("/changePassword/" + link.mid(link.lastIndexOf('/') + 1), {{"password", "second-password"}});
        const QString facebookToken = QString::fromStdString(
            bodyJson(fx->get("/dev-identity/token?user=quiet"))["accessToken"].get<std::string>());
        secrets << facebookToken.toLatin1();
        const HttpResult social = fx->post("/loginFacebook", {{"facebookToken", facebookToken}});
        secrets << social.header(AccountService::TOKEN_HEADER);
        // The password change above has already ended this token, so this request covers the
        // refusal of a dead token.
        fx->get("/logout", ServerFixture::bearer(signedIn.header(AccountService::TOKEN_HEADER)));
        // Shuts the server down while the handler is still installed. This catches messages from
        // shutdown, and nothing of the server is left to log once the list is gone.
        fx.reset();

        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY2(lines.size() >= 3, "the server logged nothing: the check would prove nothing");
        for (const QByteArray &secret : secrets) {
            // A header that was missing would give an empty secret, which is found in any line,
            // and a very short one could match by chance. This check names the real problem first.
            QVERIFY(secret.size() >= 8);
            for (const QString &line : lines)
                QVERIFY2(!line.contains(QString::fromLatin1(secret)), qPrintable(line));
        }
    }

    // Cuts the database connection three times and each time expects the very next request to
    // succeed, without a retry by the client. The three requests take different ways in: one
    // checks a token, one needs no session, and one creates an account.
    void aDroppedDatabaseConnectionIsOpenedAgain()
    {
        if (m_backend != Backend::Postgres)
            QSKIP("a SQLite file has no connection to lose");
        const auto [token, hash] = fx->anonymous();
        QVERIFY(fx->database().dropOtherConnections());
        QCOMPARE(fx->get("/profile", ServerFixture::bearer(token)).status, 200);
        QVERIFY(fx->database().dropOtherConnections());
        QCOMPARE(fx->get("/data/retrieve").status, 200);
        QVERIFY(fx->database().dropOtherConnections());
        QCOMPARE(messageStatus(fx->get("/registerAnonymous")), 0);
    }

    // Sends a sign-in and then a ping without waiting in between. The ping has to finish while the
    // sign-in is still hashing, which would be impossible if the hash ran on the thread that
    // serves requests.
    void hashingDoesNotStallOtherRequests()
    {
        // Real work factors: the sign-in takes a while, the ping must not wait for it.
        startServer(withRealHashing());
        fx->post("/register", {{"email", "busy@example.com"}, {"password", "password-1"}});
        // The fixture's own calls wait for their reply, so two requests in flight at once need a
        // network manager of their own.
        QNetworkAccessManager network;
        QNetworkRequest loginRequest(QUrl(fx->server().baseUrl() + "/login"));
        loginRequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        QNetworkReply *slow = network.post(loginRequest, "username=busy%40example.com&password=password-1&token=");
        QNetworkReply *quick = network.get(QNetworkRequest(QUrl(fx->server().baseUrl() + "/ping")));
        // Created before the event loop runs again, so the signal can't be missed.
        QSignalSpy quickDone(quick, &QNetworkReply::finished);
        QVERIFY(quickDone.wait(10000));
        QVERIFY2(!slow->isFinished(), "the ping waited for the password hash");
        QSignalSpy slowDone(slow, &QNetworkReply::finished);
        // The reply may have finished since the check above. Its signal would not come a second
        // time, so the state is tested before waiting.
        QVERIFY(slow->isFinished() || slowDone.wait(30000));
        QVERIFY(slow->rawHeader(AccountService::TOKEN_HEADER).size() == 43);
        delete slow;
        delete quick;
    }

    // Sends 40 sign-ins at once and expects a mix: some are worked through, the rest are turned
    // away with 503 and a Retry-After header instead of piling up. The addresses have no accounts,
    // so the test also relies on a sign-in for an unknown address taking up hashing time.
    void aSignInFloodIsAnsweredBusyBeyondTheHashingQueue()
    {
        ServerFixture::Options options = withRealHashing();
        // All 40 connections come from one client, so the limit per client has to be out of the
        // way; 0 switches it off. Otherwise there would be 429 replies, which the count below
        // doesn't accept.
        options.rateLimits.signInsPerClient = 0;
        startServer(options);
        // Many sign-ins at once on their own connections, each for another address (so the
        // per-address throttle stays out of it): more than the pool and its queue hold.
        std::vector<std::unique_ptr<QTcpSocket>> flood;
        // Plain sockets are used because QNetworkAccessManager opens only a few connections to one
        // host at a time and would hold back the rest. The connections are started together here
        // and waited for in the next loop.
        for (int i = 0; i < 40; ++i) {
            flood.push_back(std::make_unique<QTcpSocket>());
            flood.back()->connectToHost(QHostAddress::LocalHost, fx->server().port());
        }
        for (size_t i = 0; i < flood.size(); ++i) {
            const QByteArray body =
                "username=flood" + QByteArray::number(qulonglong(i)) + "%40example.com&password=wrong-password&token=";
            QVERIFY(flood[i]->waitForConnected(5000));
            flood[i]->write("POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
        // peek() leaves the data in the socket's buffer, so the same replies can be counted again
        // on each poll and their headers read later.
        const auto answered = [&flood](const QByteArray &status) {
            int n = 0;
            for (auto &socket : flood)
                n += socket->peek(64).startsWith("HTTP/1.1 " + status) ? 1 : 0;
            return n;
        };
        // Polls with the event loop running until all 40 are answered. A reply with any other
        // status, or none, keeps the sum below 40 and ends in a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(answered("200") + answered("503") == int(flood.size()), 60000);
        // Both kinds are needed: without a 503 the queue was not filled, and without a 200 nothing
        // was let through. A 200 here is the ordinary refusal of a wrong password.
        QVERIFY(answered("503") > 0);
        QVERIFY(answered("200") > 0);
        for (auto &socket : flood)
            if (socket->peek(64).startsWith("HTTP/1.1 503"))
                QVERIFY(socket->peek(4096).contains("Retry-After: "));
        QCOMPARE(fx->get("/ping").status, 200);
    }

    // Breaks the connection while the server is working on the sign-in, so the result is ready
    // when there is no one to send it to. The server must drop it and carry on.
    void aClientThatLeavesDuringHashingIsDropped()
    {
        startServer(withRealHashing());
        fx->post("/register", {{"email", "gone@example.com"}, {"password", "password-1"}});
        {
            QNetworkAccessManager network;
            QNetworkRequest request(QUrl(fx->server().baseUrl() + "/login"));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            QNetworkReply *reply = network.post(request, "username=gone%40example.com&password=password-1&token=");
            // Waits until the upload has made progress. An abort straight after post() could
            // cancel the request before anything was sent, and the server would have nothing to
            // drop.
            QSignalSpy uploaded(reply, &QNetworkReply::uploadProgress);
            QVERIFY(uploaded.wait(10000));
            reply->abort();
            delete reply;
        }
        // The server is still there and answers the next sign-in.
        QCOMPARE(messageStatus(login("gone@example.com", "password-1")), 0);
    }
};

// Q_OBJECT is used in a class defined in a .cpp file, so the moc output has to be included after
// the class, as the last line does.
DZ_SERVER_TEST_MAIN(AccountsTest)
#include "tst_accounts.moc"
