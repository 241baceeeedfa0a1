/*
 * Lets the loader create its managers, waits on the fixture's loop until it reports OnLoaded, and
 * then reads the recorded requests to see what went out and in which order. The fixture holds the
 * fake network, the credential store and the data folder and outlives the loader, so a second
 * startApp in one test begins with what the first one stored. Replies have to be registered before
 * startApp, because the requests go out while it runs. One test covers a first start followed by a
 * second one, the other a start with a server that does not answer.
 */
#include "AccountTestFixture.h"

#include "catalogue/DataManager.h"
#include "catalogue/model/AppDataContainer.h"
#include "core/ApplicationLoader.h"

#include <QTest>

using namespace dz;
using nlohmann::json;

namespace {
// One category with one meditation in it. Its id m1 is the one used by the favourites and by the
// address request in the tests.
const QByteArray kCatalogue =
    R"({"Meditations":[{"id":"m1","categories":["A"],"categoriesOrder":[1],"fileName":"calm"}],"Categories":[{"id":"A","order":1}]})";

// The catalogue travels as a string inside the JSON, so dump escapes its quotes and the receiver
// has to parse twice. The version stands both inside appData and beside it, here with the same
// value.
QByteArray retrieveReply(const QString &version)
{
    const json reply = {
        {"appData", {{"id", "doc"}, {"version", version.toStdString()}, {"json", kCatalogue.toStdString()}}},
        {"version", version.toStdString()}};
    return QByteArray::fromStdString(reply.dump());
}

// Gives the position of the first matching request, or -1 if there is none.
int indexOf(const QStringList &lines, const QString &line)
{
    return int(lines.indexOf(line));
}
} // namespace

// The whole application start-up (catalogue and account managers under the loader)
// against a scripted server.
class TestAccountStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountTestFixture> f;
    // Declared after the fixture and therefore destroyed before it, since its managers work on the
    // fixture's platform.
    std::unique_ptr<ApplicationLoader> loader;

    // Returns true only if OnLoaded arrived before the limit of 60 ran out and the loader reports
    // no failure.
    bool startApp()
    {
        // Assigning the new loader alone would construct it before the old one was destroyed; the
        // reset keeps two of them from existing at once.
        loader.reset();
        const Platform platform = f->platform();
        std::vector<ManagerTemplate> templates;
        // The platform is captured by value, so the factory does not depend on a local variable of
        // startApp.
        templates.push_back({QStringLiteral("DataManager"), [platform]() -> QObject * {
                                 auto *manager = new DataManager(platform);
                                 // The headers come from a callback rather than a fixed value
                                 // because the token is obtained only later: this manager is first
                                 // in the list, and Instance may still be null when it starts. In
                                 // that case the header list is empty.
                                 manager->setAccountHeaders([] {
                                     return AuthenticationManager::Instance
                                         ? AuthenticationManager::Instance->GenerateHeaders()
                                         : HeaderList{};
                                 });
                                 return manager;
                             }});
        templates.push_back({QStringLiteral("AuthenticationManager"),
                             [platform]() -> QObject * { return new AuthenticationManager(platform); }});
        loader = std::make_unique<ApplicationLoader>(&f->tp.audio, std::move(templates));
        bool loaded = false;
        // Connected before Start, so that the signal is not missed even if it comes during that
        // call.
        connect(loader.get(), &ApplicationLoader::OnLoaded, this, [&loaded] { loaded = true; });
        loader->Start();
        return f->tp.loop.advanceUntil([&] { return loaded; }, 60) && !loader->hasFailed();
    }

private slots:
    void init() { f = std::make_unique<AccountTestFixture>(); }
    void cleanup()
    {
        loader.reset();
        f.reset();
    }

    void firstAndSecondStart()
    {
        f->serverUp();
        f->tp.http.on("GET", "/data/retrieve", FakeReply{200, {}, {}, retrieveReply("5")});
        f->anonymousRegistration("TOKEN-A", "HASH-A");
        f->profile(R"({"anonymous":true,"favoriteMeditations":["m1"]})");

        QVERIFY(startApp());
        QStringList lines = requestLine(f->tp);
        // Two connection checks belong to one start, and one of them has to precede all other
        // requests.
        QCOMPARE(lines.count("GET /ping"), 2);
        QVERIFY(indexOf(lines, "GET /ping") == 0);
        // Greater than 0 also proves presence, since a missing request gives -1.
        QVERIFY(indexOf(lines, "GET /data/retrieve") > 0);
        QVERIFY(indexOf(lines, "GET /registerAnonymous") > 0);
        QVERIFY(indexOf(lines, "GET /profile") > indexOf(lines, "GET /registerAnonymous"));
        for (const SentRequest &r : f->tp.http.requests()) {
            if (r.url.path() == "/data/retrieve")
                QVERIFY(!r.url.hasQuery());
            if (r.url.path() == "/profile")
                QCOMPARE(r.header("Authorization").value_or(""), QByteArray("Bearer TOKEN-A"));
        }
        QVERIFY(DataManager::Instance && DataManager::Instance->Initialized());
        // The hash of the registration is now in the credential store, which is what the second
        // start below depends on.
        QCOMPARE(f->tp.credentials.value("USERPASS"), QStringLiteral("HASH-A"));

        // The meditation address goes out with the account's authorization.
        f->tp.http.on(
            "GET", "/meditation-url/m1",
            FakeReply{200, {}, {}, QByteArray::fromStdString(json{{"message", "https://content.test/a.mp3"}}.dump())});
        QVERIFY(f->run(DataManager::Instance->GetMeditationUrl("m1")));
        QCOMPARE(f->tp.http.requests().last().header("Authorization").value_or(""), QByteArray("Bearer TOKEN-A"));

        // Second start: the stored hash signs in again.
        f->tp.http.reset();
        // The second start gets its own set of replies. Registration is left out, because the
        // stored hash should make it needless.
        f->serverUp();
        f->tp.http.on("GET", "/data/retrieve", FakeReply{200, {}, {}, retrieveReply("5")});
        f->tp.http.on("POST", "/loginHash", okWithToken("TOKEN-B"));
        f->profile(R"({"anonymous":true,"favoriteMeditations":["m1"]})");
        QVERIFY(startApp());
        lines = requestLine(f->tp);
        QVERIFY(!lines.contains("GET /registerAnonymous"));
        QVERIFY(indexOf(lines, "GET /profile") > indexOf(lines, "POST /loginHash"));
        for (const SentRequest &r : f->tp.http.requests())
            if (r.url.path() == "/loginHash")
                QCOMPARE(r.formValue("hash").value_or(""), QStringLiteral("HASH-A"));
        QCOMPARE(AuthenticationManager::Instance->AuthServerToken(), QStringLiteral("TOKEN-B"));
    }

    void startWithoutServerUsesWhatIsStored()
    {
        // Two stored files take the place of the server: the profile, and the catalogue in the
        // form StoredText gives it.
        QVERIFY(f->tp.dataDir.writeBytes(
            "profile.json", R"({"anonymous":false,"email":"kim@example.org","favoriteMeditations":["m1"]})"));
        QVERIFY(f->tp.dataDir.writeText("appdata.json",
                                        QString::fromStdString(AppDataContainer::StoredText(AppDataContainer{
                                            QStringLiteral("doc"), QStringLiteral("5"), kCatalogue.toStdString()}))));
        // A reply that does not come makes a check run into its time limit instead of failing at
        // once, which is the slowest case for the start.
        FakeReply hangs;
        hangs.neverAnswers = true;
        f->tp.http.on("GET", "/ping", hangs);

        QVERIFY(startApp());
        // The account manager alone makes three attempts, so three of the six belong to the rest
        // of the start-up.
        QCOMPARE(requestLine(f->tp), QStringList(6, "GET /ping"));
        // Six attempts of 3 seconds in a row would take 18 seconds. The bound of 9.5 holds only if
        // the two series of three run side by side.
        QVERIFY(f->tp.loop.realtime() <= 9.0 + 0.5);
        auto *account = AuthenticationManager::Instance;
        QVERIFY(account->LoggedIn());
        QCOMPARE(*account->Favorites()->favoriteMeditations, QStringList({"m1"}));
        QVERIFY(!account->Online());
        QCOMPARE(DataManager::Instance->GetMeditations().size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestAccountStartup)
#include "tst_account_startup.moc"
