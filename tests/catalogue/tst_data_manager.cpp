/*
 * Checks how DataManager starts, updates and stores a meditation catalogue, using scripted HTTP
 * replies and a clock that moves only when a test advances it. A typical test writes the stored
 * files, scripts the replies for /ping and /data/retrieve, runs Initialize to its end, then
 * compares the manager's answers, the requests sent and the bytes left on disk. The table-driven
 * tests take their starting state and expected outcome from a matching function ending in _data.
 * Replies and stored files have to be in place before Initialize is called, because that call
 * already reads the files and begins the connection check.
 */
#include "TestPlatform.h"
#include "catalogue/DataManager.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace dz;
using nlohmann::json;

namespace {

const QString kAppData = QStringLiteral("appdata.json");
const QString kDownloads = QStringLiteral("downloadinfo.json");

// A small catalogue document as compact text.
std::string catalogueText(const QString &title = QStringLiteral("Calm"))
{
    // The values are chosen so that order and fallback show. In category A, m2 has order 1 and m1
    // has order 2, so a sorted list must reverse the document order. Only m1 has a localized name,
    // which leaves m2 for the missing-key case. The fileName of m2 is also the id of the
    // background, which the track test relies on.
    json doc = {{"Meditations",
                 {{{"id", "m1"}, {"categories", {"A"}}, {"categoriesOrder", {2}}, {"fileName", "calm"}},
                  {{"id", "m2"}, {"categories", {"A", "MUSIC"}}, {"categoriesOrder", {1, 0}}, {"fileName", "rain"}}}},
                {"Categories", {{{"id", "A"}, {"order", 1}}}},
                {"Backgrounds", {{{"id", "rain"}, {"fileName", "rain"}}}},
                {"Localization", {{{"id", "MED_NAME_m1"}, {"english", title.toStdString()}}}}};
    return doc.dump();
}

// Produces the expected file content through the manager's own serializer, so that tests can
// compare whole files byte for byte. An empty optional stands for a field the container lacks. The
// text goes in as a string inside the outer JSON, not as a nested object.
std::string storedText(std::optional<QString> id, std::optional<QString> version, std::optional<std::string> text)
{
    return AppDataContainer::StoredText(AppDataContainer{std::move(id), std::move(version), std::move(text)});
}

QByteArray bytes(const std::string &s)
{
    // The size is passed explicitly, so the copy doesn't stop at a zero byte.
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray retrieveReply(const json &reply)
{
    return bytes(reply.dump());
}

// Outcome of running Initialize for a limited time. The result means something only when ready is
// true; a run that hit the time limit leaves both false.
struct Started {
    bool ready = false;
    bool result = false;
};

} // namespace

// Qt Test runs every private slot as a test of its own, and calls a slot ending in _data first to
// collect the rows for its namesake. Each test builds its own TestPlatform, so files, replies and
// clock never carry over. The platform is declared before the manager, so that locals are
// destroyed in the right order and the manager never outlives what it was given.
class TestDataManager : public QObject {
    Q_OBJECT

    // Runs Initialize in virtual time until it yields (or maxSeconds pass).
    static Started start(TestPlatform &tp, DataManager &dm, double maxSeconds = 60)
    {
        // The coroutine runs up to its first suspension inside this call, so stored files are read
        // and the first request may be out before the loop advances.
        QCoro::Task<bool> task = dm.Initialize();
        tp.loop.advanceUntil([&] { return task.isReady(); }, maxSeconds);
        Started s;
        s.ready = task.isReady();
        // waitFor blocks until the task is done, and here time passes only through advanceUntil.
        // Asking for the result of an unfinished task would therefore hang the test rather than
        // fail it.
        if (s.ready)
            s.result = QCoro::waitFor(std::move(task));
        return s;
    }

    static QString stored(TestPlatform &tp, const QString &file = kAppData)
    {
        // The marker keeps a file that doesn't exist apart from one that exists but is empty.
        return tp.dataDir.readText(file).value_or(QStringLiteral("<missing>"));
    }

    static void serverUp(TestPlatform &tp) { tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{}); }

    // Every connection check is refused at once.
    static void serverDown(TestPlatform &tp)
    {
        // One registration is enough for all attempts: the last reply scripted for a route keeps
        // answering, as the three counted pings in firstStartWithoutServer show.
        FakeReply refused;
        refused.transportError = true;
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), refused);
    }

    static QStringList asideFiles(TestPlatform &tp, const QString &file)
    {
        // Unreadable files are kept under their old name plus ".bad-" and a varying ending, hence
        // the wildcard. The returned names are relative to the data directory and can be passed
        // straight back to dataDir.
        return QDir(tp.dataDir.path()).entryList({file + QStringLiteral(".bad-*")}, QDir::Files);
    }

private slots:
    void firstStartWithoutServer()
    {
        TestPlatform tp;
        // The server accepts the request and stays silent, so each attempt ends only through its
        // own time limit.
        FakeReply hang;
        hang.neverAnswers = true;
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), hang);
        DataManager dm(tp.platform());
        const double t0 = tp.loop.realtime();
        const Started s = start(tp, dm);
        QVERIFY(s.ready);
        QVERIFY(s.result);
        // Three attempts of three seconds each, one after the other.
        QCOMPARE(tp.http.count(QStringLiteral("/ping")), 3);
        // The small tolerance absorbs rounding in the summed clock steps. The upper bound of 9.5
        // seconds leaves no room for a fourth attempt or for a noticeable pause between attempts.
        QVERIFY(tp.loop.realtime() - t0 >= 9.0 - 1e-6);
        QVERIFY(tp.loop.realtime() - t0 < 9.5);
        for (const SentRequest &r : tp.http.requests())
            QCOMPARE(r.timeoutSeconds, std::optional<double>(3.0));
        // Without a successful ping the catalogue must not be requested at all.
        QCOMPARE(tp.http.count(QStringLiteral("/data/retrieve")), 0);
        QVERIFY(!dm.Online());
        // Being offline with nothing stored still counts as a finished start: Initialize returns
        // true and the catalogue is simply empty.
        QVERIFY(dm.Initialized());
        QVERIFY(dm.GetMeditations().empty());
        // The absent container is written out as the JSON word null, so the file exists after the
        // first start. The "stored null" row of versionQuery covers reading it back.
        QCOMPARE(stored(tp), QStringLiteral("null"));
        QCOMPARE(DataManager::Instance, &dm);
    }

    void initializedOnlyOnceTheCatalogueIsReady()
    {
        TestPlatform tp;
        FakeReply slow;
        // The ping answers after 2 seconds. The check after 1 second therefore falls in the middle
        // of the start, when neither flag may be set yet.
        slow.delay = 2;
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), slow);
        tp.http.on(
            QStringLiteral("GET"), QStringLiteral("/data/retrieve"),
            FakeReply{
                200, {}, {}, retrieveReply({{"appData", {{"id", "d"}, {"version", "1"}, {"json", catalogueText()}}}})});
        DataManager dm(tp.platform());
        QSignalSpy ready(&dm, &DataManager::InitializedChanged);
        QCoro::Task<bool> task = dm.Initialize();
        tp.loop.advance(1.0);
        QVERIFY(!dm.Initialized());
        QVERIFY(!dm.Online());
        QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 10));
        QVERIFY(dm.Initialized());
        // The signal must fire exactly once, so that listeners don't set themselves up twice.
        QCOMPARE(ready.count(), 1);
    }

    void firstStartWithServer()
    {
        TestPlatform tp;
        serverUp(tp);
        const std::string text = catalogueText();
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"),
                   FakeReply{200,
                             {},
                             {},
                             retrieveReply(
                                 {{"appData", {{"id", "doc"}, {"version", "7"}, {"json", text}}}, {"version", "7"}})});
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);
        QVERIFY(dm.Online());
        const QList<SentRequest> sent = tp.http.requests();
        // One ping and one catalogue request, in that order. A single success ends the connection
        // check, with no further attempts.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0].url.toString(), QStringLiteral("https://server.test/ping"));
        QCOMPARE(sent[1].url.toString(), QStringLiteral("https://server.test/data/retrieve"));
        // With no stored container the address has no query at all. That differs from a stored
        // container that lacks a version, which sends an empty "?version=".
        QVERIFY(!sent[1].url.hasQuery());
        // Only the connection check has a time limit; the catalogue may take as long as it takes.
        QVERIFY(!sent[1].timeoutSeconds);
        // The id, version and text are stored exactly as the server sent them; the text is not
        // parsed and written anew in another form.
        QCOMPARE(stored(tp), QString::fromStdString(storedText(QStringLiteral("doc"), QStringLiteral("7"), text)));
        QCOMPARE(dm.CurrentVersion(), std::optional<QString>(QStringLiteral("7")));
        QCOMPARE(dm.GetMeditations().size(), std::size_t(2));
        QCOMPARE(dm.GetLocKey(QStringLiteral("MED_NAME_m1")), QStringLiteral("Calm"));
        // A key without a localization comes back in square brackets, so a missing text is visible
        // and never an empty string.
        QCOMPARE(dm.GetLocKey(QStringLiteral("MED_NAME_m2")), QStringLiteral("[MED_NAME_m2]"));
        const QList<Meditation *> inA = dm.GetMeditations(*dm.GetCategory(QStringLiteral("A")));
        QCOMPARE(inA.size(), 2);
        // m2 comes first because its order within A is 1, while m1 has 2. The position in
        // categoriesOrder matches the position in categories, so the 0 of m2 belongs to MUSIC and
        // plays no part here.
        QCOMPARE(inA[0]->id, QStringLiteral("m2"));
    }

    void storedStateIsReadInsideTheCall()
    {
        TestPlatform tp;
        tp.dataDir.writeText(kAppData, QString::fromStdString(storedText({}, QStringLiteral("4"), catalogueText())));
        tp.dataDir.writeText(kDownloads, QStringLiteral("{\"DownloadList\":[\"m1\"]}"));
        FakeReply hang;
        hang.neverAnswers = true;
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), hang);
        DataManager dm(tp.platform());
        QCoro::Task<bool> task = dm.Initialize();
        // No frame has run yet: both files were read by the call itself, so
        // losing the stored catalogue while the check runs changes nothing.
        QCOMPARE(dm.DownloadInfo().DownloadList, QStringList{QStringLiteral("m1")});
        QVERIFY(!dm.Initialized());
        // Deleting the file in mid-start proves that the manager works from memory: a later second
        // read would find nothing and lose the catalogue.
        QVERIFY(tp.dataDir.remove(kAppData));
        QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 30));
        QVERIFY(QCoro::waitFor(std::move(task)));
        QCOMPARE(dm.CurrentVersion(), std::optional<QString>(QStringLiteral("4")));
        QCOMPARE(dm.GetMeditations().size(), std::size_t(2));
        // The file is back with the same content, so Initialize writes the container at its end
        // even when the server couldn't be reached.
        QCOMPARE(stored(tp), QString::fromStdString(storedText({}, QStringLiteral("4"), catalogueText())));
    }

    void versionQuery_data()
    {
        QTest::addColumn<QString>("storedFile");
        QTest::addColumn<QString>("expectedQuery");
        QTest::addColumn<QString>("expectedStored");
        // For files already in the form the manager writes, input and expected output are the same
        // text. Only the number row below needs two different ones.
        const auto same = [](const std::string &text) {
            return std::make_tuple(QString::fromStdString(text), QString::fromStdString(text));
        };
        const auto [plain, plainStored] =
            same(storedText(QStringLiteral("d"), QStringLiteral("v1.2-rc_3~x"), catalogueText()));
        QTest::newRow("plain version") << plain << QStringLiteral("?version=v1.2-rc_3~x") << plainStored;
        // Each reserved character has to be escaped, or it would change the meaning of the query:
        // & would start a second parameter, # would cut the address off, and + is often read as a
        // space. The stored version keeps its plain form.
        const auto [escaped, escapedStored] = same(storedText({}, QStringLiteral("1 &x=2#/+"), catalogueText()));
        QTest::newRow("version needing escapes")
            << escaped << QStringLiteral("?version=1%20%26x%3D2%23%2F%2B") << escapedStored;
        const auto [absent, absentStored] = same(storedText({}, {}, catalogueText()));
        QTest::newRow("absent version") << absent << QStringLiteral("?version=") << absentStored;
        QTest::newRow("stored null") << QStringLiteral("null") << QString() << QStringLiteral("null");
        // A version written as a number is the same version: asked for, and stored as its text.
        const std::string catalogue = json(catalogueText()).dump();
        QTest::newRow("version a number")
            << QString::fromStdString(R"({"id":"d","version":12,"json":)" + catalogue + "}")
            << QStringLiteral("?version=12")
            << QString::fromStdString(storedText(QStringLiteral("d"), QStringLiteral("12"), catalogueText()));
    }
    void versionQuery()
    {
        QFETCH(QString, storedFile);
        QFETCH(QString, expectedQuery);
        QFETCH(QString, expectedStored);
        TestPlatform tp;
        tp.dataDir.writeText(kAppData, storedFile);
        serverUp(tp);
        // An empty object has neither appData nor patches, so it means the stored catalogue is up
        // to date.
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"), FakeReply{200, {}, {}, "{}"});
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);
        QCOMPARE(tp.http.count(QStringLiteral("/data/retrieve")), 1);
        const QUrl url = tp.http.requests().last().url;
        // The encoded form is compared because toString would show some escapes, such as %20, as
        // plain characters and hide a missing one.
        QCOMPARE(QString::fromLatin1(url.toEncoded()),
                 QStringLiteral("https://server.test/data/retrieve") + expectedQuery);
        // Nothing changed: the stored container stays as it was.
        QCOMPARE(stored(tp), expectedStored);
        // The stored null is the one row without a catalogue; each other row keeps the two
        // meditations.
        QCOMPARE(dm.GetMeditations().size(), std::size_t(storedFile == QLatin1String("null") ? 0 : 2));
    }

    // Turning a number version into text must not depend on a server reply. Offline, the file is
    // rewritten with "12" as a string, and a number there doesn't make the file count as
    // unreadable.
    void numberVersionKeptOffline()
    {
        TestPlatform tp;
        const std::string catalogue = json(catalogueText()).dump();
        tp.dataDir.writeText(kAppData, QString::fromStdString(R"({"id":null,"version":12,"json":)" + catalogue + "}"));
        serverDown(tp);
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);
        QCOMPARE(dm.CurrentVersion(), std::optional<QString>(QStringLiteral("12")));
        QCOMPARE(stored(tp), QString::fromStdString(storedText({}, QStringLiteral("12"), catalogueText())));
        QVERIFY(asideFiles(tp, kAppData).isEmpty());
    }

    // All rows start from a stored container with id "old", version "1" and the title "Calm". A
    // row that expects "1" and "Calm" therefore says that the reply changed nothing, and
    // expectError tells a rejected reply from one that simply had no news.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expectedVersion");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<bool>("expectError");

        const json whole = {{"id", "new"}, {"version", "9"}, {"json", catalogueText(QStringLiteral("Whole"))}};
        // Changes the one localized title, so a single lookup shows whether the patches took
        // effect.
        const json renamePatch =
            json::array({{{"op", "replace"}, {"path", "/Localization/0/english"}, {"value", "Patched"}}});
        // The patch in the same reply would give "Patched", so the title "Whole" shows that it was
        // not applied on top.
        QTest::newRow("appData wins over patches")
            << retrieveReply({{"appData", whole}, {"version", "9"}, {"patches", {{{"patch", renamePatch.dump()}}}}})
            << 200 << "9"
            << "Whole" << false;
        QTest::newRow("whole catalogue with a number version")
            << retrieveReply(
                   {{"appData", {{"id", "new"}, {"version", 10}, {"json", catalogueText(QStringLiteral("Whole"))}}}})
            << 200 << "10"
            << "Whole" << false;
        QTest::newRow("patches up to a number version")
            << retrieveReply({{"version", 11}, {"patches", {{{"patch", renamePatch.dump()}}}}}) << 200 << "11"
            << "Patched" << false;
        // The version moves only together with the data. Storing the 8 here would claim a state
        // the catalogue never reached, and later requests would ask for changes from the wrong
        // version.
        QTest::newRow("empty patch list keeps old version")
            << retrieveReply({{"version", "8"}, {"patches", json::array()}}) << 200 << "1"
            << "Calm" << false;
        QTest::newRow("no patches key") << retrieveReply({{"version", "8"}}) << 200 << "1"
                                        << "Calm" << false;
        // The body alone would be a usable catalogue; the status must be enough to reject it.
        QTest::newRow("server error status") << retrieveReply({{"appData", whole}}) << 500 << "1"
                                             << "Calm" << true;
        QTest::newRow("body not JSON") << QByteArray("<html>") << 200 << "1"
                                       << "Calm" << true;
        QTest::newRow("body null") << QByteArray("null") << 200 << "1"
                                   << "Calm" << true;
        // The reply itself is valid JSON and only the text inside it is cut off. The inner text
        // has to be parsed before it replaces the stored one.
        QTest::newRow("whole catalogue with broken text")
            << retrieveReply({{"appData", {{"version", "9"}, {"json", "{\"Meditations\":["}}}}) << 200 << "1"
            << "Calm" << true;
        QTest::newRow("patch text not JSON")
            << retrieveReply({{"version", "2"}, {"patches", {{{"patch", "[{"}}}}}) << 200 << "1"
            << "Calm" << true;
        // A JSON Patch is a list of operations, so a single operation outside a list is rejected.
        QTest::newRow("patch not a list of operations")
            << retrieveReply({{"version", "2"}, {"patches", {{{"patch", "{\"op\":\"remove\"}"}}}}}) << 200 << "1"
            << "Calm" << true;
        // The first operation succeeds and then the test fails, because the id is "A". The row
        // that uses this also sends a good patch ahead of it. Neither "Patched" nor "Half" may
        // remain, so patches have to run on a copy that replaces the catalogue only when all have
        // succeeded.
        const json failingTest =
            json::array({{{"op", "replace"}, {"path", "/Localization/0/english"}, {"value", "Half"}},
                         {{"op", "test"}, {"path", "/Categories/0/id"}, {"value", "NOT-A"}}});
        QTest::newRow("failed test operation drops everything")
            << retrieveReply(
                   {{"version", "2"}, {"patches", {{{"patch", renamePatch.dump()}}, {{"patch", failingTest.dump()}}}}})
            << 200 << "1"
            << "Calm" << true;
        // An empty path addresses the whole document, so this valid patch leaves the list [1]. The
        // result has to be checked as well as each operation.
        const json replaceRoot = json::array({{{"op", "replace"}, {"path", ""}, {"value", json::array({1})}}});
        QTest::newRow("patched catalogue no longer an object")
            << retrieveReply({{"version", "2"}, {"patches", {{{"patch", replaceRoot.dump()}}}}}) << 200 << "1"
            << "Calm" << true;
        QTest::newRow("patch entry without text")
            << retrieveReply({{"version", "2"}, {"patches", {{{"id", "p1"}}}}}) << 200 << "1"
            << "Calm" << true;

        // A catalogue text that is no text is a broken reply, not an empty catalogue.
        QTest::newRow("whole catalogue text a number")
            << retrieveReply({{"appData", {{"version", "9"}, {"json", 5}}}}) << 200 << "1"
            << "Calm" << true;
        // A nested object would be readable as a catalogue, but the field is defined as text, so
        // it is refused and not converted.
        QTest::newRow("whole catalogue text an object")
            << retrieveReply({{"appData", {{"version", "9"}, {"json", json::parse(catalogueText("Object"))}}}}) << 200
            << "1"
            << "Calm" << true;
        // What the general patcher lets through and the RFC forbids fails the whole update.
        const auto onePatch = [&](const json &operations) {
            return retrieveReply(
                {{"version", "2"}, {"patches", {{{"patch", renamePatch.dump()}}, {{"patch", operations.dump()}}}}});
        };
        // JSON Patch forbids moving a value to a place inside itself, since the target disappears
        // together with the source.
        QTest::newRow("move into its own child")
            << onePatch(json::array({{{"op", "move"}, {"from", "/Categories"}, {"path", "/Categories/0/moved"}}}))
            << 200 << "1"
            << "Calm" << true;
        // The order of category A is the number 1, which can't have members, so there is no place
        // for x.
        QTest::newRow("add below a number")
            << onePatch(json::array({{{"op", "add"}, {"path", "/Categories/0/order/x"}, {"value", 1}}})) << 200 << "1"
            << "Calm" << true;
        QTest::newRow("copy below a string")
            << onePatch(json::array({{{"op", "copy"}, {"from", "/Categories"}, {"path", "/Meditations/0/id/x"}}}))
            << 200 << "1"
            << "Calm" << true;
        QTest::newRow("move onto itself is allowed")
            << onePatch(json::array({{{"op", "move"}, {"from", "/Categories"}, {"path", "/Categories"}}})) << 200 << "2"
            << "Patched" << false;
        // "/Categories" is a prefix of "/Categories2" as text but not as a path. The check for
        // moving into a child has to compare whole segments, or this legal move would be refused.
        QTest::newRow("move to a sibling with a longer name is allowed")
            << onePatch(json::array({{{"op", "move"}, {"from", "/Categories"}, {"path", "/Categories2"}}})) << 200
            << "2"
            << "Patched" << false;
        // Deep values overflow the writer's stack: they fail the update before anything is written.
        const std::string deep = std::string(60000, '[') + std::string(60000, ']');
        // The deep value is joined in as raw text, because dumping it as a JSON value would
        // recurse once per level in the test itself.
        QTest::newRow("patch value nested 60 000 deep")
            << retrieveReply(
                   {{"version", "2"},
                    {"patches", {{{"patch", "[{\"op\":\"add\",\"path\":\"/deep\",\"value\":" + deep + "}]"}}}}})
            << 200 << "1"
            << "Calm" << true;
        QTest::newRow("whole catalogue nested 60 000 deep")
            << retrieveReply({{"appData", {{"version", "9"}, {"json", "{\"deep\":" + deep + "}"}}}}) << 200 << "1"
            << "Calm" << true;
        // Here the reply itself is nested, outside any catalogue or patch text, so the depth has
        // to be limited when the reply is parsed too.
        QTest::newRow("reply nested 60 000 deep") << QByteArray::fromStdString("{\"deep\":" + deep + "}") << 200 << "1"
                                                  << "Calm" << true;
        // Nesting that the patches build up a little at a time counts as well.
        // Each operation puts a 60-level value into the innermost list of the one before.
        const json level60 = json::parse(std::string(60, '[') + std::string(60, ']'));
        json deeper = json::array({{{"op", "add"}, {"path", "/Deep"}, {"value", level60}}});
        std::string innermost = "/Deep";
        for (int i = 0; i < 4; ++i) {
            // From the outermost list, 59 steps of "/0" reach the innermost of the 60. The "/-"
            // below appends the next value there, and the extra "/0" afterwards steps into it.
            // Four rounds after the first value give 5 × 60 = 300 levels, although no single
            // operation carries more than 60.
            for (int level = 0; level < 59; ++level)
                innermost += "/0";
            deeper.push_back({{"op", "add"}, {"path", innermost + "/-"}, {"value", level60}});
            innermost += "/0";
        }
        QTest::newRow("nesting built up by several operations") << onePatch(deeper) << 200 << "1"
                                                                << "Calm" << true;
        // Forty small copies that each double the catalogue: the bound stops them long before the memory fills.
        json doubling =
            json::array({{{"op", "add"}, {"path", "/Big"}, {"value", json::array({std::string(1000, 'x')})}}});
        for (int i = 0; i < 40; ++i)
            doubling.push_back({{"op", "copy"}, {"from", "/Big"}, {"path", "/Big/-"}});
        QTest::newRow("copies doubling past 64 MB") << onePatch(doubling) << 200 << "1"
                                                    << "Calm" << true;
        // Eight doublings give about 256,000 characters, well within the bound. This guards
        // against a check that refuses such copies altogether.
        json someCopies =
            json::array({{{"op", "add"}, {"path", "/Big"}, {"value", json::array({std::string(1000, 'x')})}}});
        for (int i = 0; i < 8; ++i)
            someCopies.push_back({{"op", "copy"}, {"from", "/Big"}, {"path", "/Big/-"}});
        QTest::newRow("copies within the bound") << onePatch(someCopies) << 200 << "2"
                                                 << "Patched" << false;
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(QString, expectedVersion);
        QFETCH(QString, expectedTitle);
        QFETCH(bool, expectError);
        TestPlatform tp;
        const std::string before = storedText(QStringLiteral("old"), QStringLiteral("1"), catalogueText());
        tp.dataDir.writeText(kAppData, QString::fromStdString(before));
        serverUp(tp);
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"), FakeReply{status, {}, {}, reply});
        // Besides hiding the expected message, ignoreMessage fails the test if the message never
        // appears, so the error rows also require that the failure is logged.
        if (expectError)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Catalogue update failed")));
        DataManager dm(tp.platform());
        // A bad reply never fails the start: Initialize still returns true, and the manager counts
        // as online because the ping succeeded.
        QVERIFY(start(tp, dm).result);
        QVERIFY(dm.Online());
        QCOMPARE(dm.CurrentVersion(), std::optional<QString>(expectedVersion));
        QCOMPARE(dm.GetLocKey(QStringLiteral("MED_NAME_m1")), expectedTitle);
        // When the version didn't move, the file must be identical to the earlier one, including
        // the id "old".
        if (expectedVersion == QLatin1String("1"))
            QCOMPARE(stored(tp), QString::fromStdString(before));
    }

    void replyAboveTheBoundIsAFailedUpdate()
    {
        TestPlatform tp;
        const std::string before = storedText(QStringLiteral("old"), QStringLiteral("1"), catalogueText());
        tp.dataDir.writeText(kAppData, QString::fromStdString(before));
        serverUp(tp);
        // An endless body: its announced length alone passes the bound.
        FakeReply endless{200,
                          {},
                          {{QStringLiteral("Content-Length"), QString::number(DataManager::MAX_CATALOGUE_BYTES + 1)}},
                          retrieveReply({{"appData", {{"version", "9"}, {"json", catalogueText("Huge")}}}})};
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"), endless);
        // The words "larger than" tie the failure to the size limit, so another error can't make
        // this test pass.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Catalogue update failed.*larger than")));
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);
        QCOMPARE(dm.CurrentVersion(), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(stored(tp), QString::fromStdString(before));
    }

    void patchesAppliedInOrder()
    {
        TestPlatform tp;
        tp.dataDir.writeText(
            kAppData, QString::fromStdString(storedText(QStringLiteral("old"), QStringLiteral("1"), catalogueText())));
        serverUp(tp);
        // The second patch needs what the first added.
        const json first = json::array({{{"op", "add"},
                                         {"path", "/Meditations/-"},
                                         {"value", {{"id", "m3"}, {"categories", {"A"}}, {"categoriesOrder", {0}}}}}});
        const json second = json::array(
            {{{"op", "replace"}, {"path", "/Meditations/2/id"}, {"value", "m3b"}},
             {{"op", "add"}, {"path", "/Localization/-"}, {"value", {{"id", "MED_NAME_m3b"}, {"english", "Third"}}}}});
        // The second entry carries version names that fit nothing, yet it has to be applied. What
        // counts is the order of the list and the version of the reply, not the fromVersion and
        // toVersion of an entry.
        tp.http.on(
            QStringLiteral("GET"), QStringLiteral("/data/retrieve"),
            FakeReply{200,
                      {},
                      {},
                      retrieveReply(
                          {{"version", "3"},
                           {"patches",
                            {{{"id", "p1"}, {"fromVersion", "1"}, {"toVersion", "2"}, {"patch", first.dump()}},
                             {{"id", "p2"}, {"fromVersion", "x"}, {"toVersion", "y"}, {"patch", second.dump()}}}}})});
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);
        QCOMPARE(dm.CurrentVersion(), std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(dm.GetLocKey(QStringLiteral("MED_NAME_m3b")), QStringLiteral("Third"));
        const QList<Meditation *> inA = dm.GetMeditations(*dm.GetCategory(QStringLiteral("A")));
        // The added meditation has order 0 in A and so comes before m2 with 1 and m1 with 2. This
        // shows that the lookup lists are built from the patched catalogue.
        QCOMPARE(inA.first()->id, QStringLiteral("m3b"));

        json expectedDoc = json::parse(catalogueText());
        // The expected document is built by applying the same patches directly to the starting
        // text, so the comparison covers the whole catalogue and not just the changed fields.
        expectedDoc.patch_inplace(first);
        expectedDoc.patch_inplace(second);
        // After patching, the stored container has no id: the old one named a document that no
        // longer matches the text.
        QCOMPARE(stored(tp), QString::fromStdString(storedText({}, QStringLiteral("3"), expectedDoc.dump())));
        // Looks for a backslash followed by the letter n, which is how a line break would appear
        // inside the stored JSON string. Finding none means the patched text was written in
        // compact form.
        QVERIFY(!stored(tp).contains(QLatin1String("\\n")));
    }

    // Patches need a text to work on. Without one the update fails, and the caller gets back what
    // it passed in: the same container, or nothing if there was none.
    void latestDataOnAGivenContainer_data()
    {
        QTest::addColumn<bool>("hasContainer");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<bool>("patched");
        QTest::newRow("container with text") << true << true << true;
        QTest::newRow("container without text") << true << false << false;
        QTest::newRow("no container") << false << false << false;
    }
    void latestDataOnAGivenContainer()
    {
        QFETCH(bool, hasContainer);
        QFETCH(bool, hasText);
        QFETCH(bool, patched);
        TestPlatform tp;
        const json ops = json::array({{{"op", "replace"}, {"path", "/Localization/0/english"}, {"value", "New"}}});
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"),
                   FakeReply{200, {}, {}, retrieveReply({{"version", "2"}, {"patches", {{{"patch", ops.dump()}}}}})});
        std::optional<AppDataContainer> current;
        if (hasContainer)
            current = AppDataContainer{QStringLiteral("d"), QStringLiteral("1"),
                                       hasText ? std::optional<std::string>(catalogueText()) : std::nullopt};
        if (!patched)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Catalogue update failed")));
        DataManager dm(tp.platform());
        // Called directly, without Initialize. The step sends no ping and takes the container from
        // its argument, not from the stored file.
        QCoro::Task<std::optional<AppDataContainer>> task = dm.DoGetLatestData(current);
        QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 5));
        const std::optional<AppDataContainer> latest = QCoro::waitFor(std::move(task));
        QCOMPARE(bool(latest), hasContainer);
        if (!latest)
            return;
        QCOMPARE(latest->version, std::optional<QString>(patched ? QStringLiteral("2") : QStringLiteral("1")));
        // Only a container returned unchanged still has its id "d"; a patched one has lost it.
        QCOMPARE(bool(latest->id), !patched);
        if (patched)
            QVERIFY(latest->json->find("\"New\"") != std::string::npos);
    }

    void currentDataOnItsOwn_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("expectedVersion");
        QTest::newRow("server unreachable: the stored container") << false << QStringLiteral("1");
        QTest::newRow("server reachable: the server's container") << true << QStringLiteral("2");
    }
    void currentDataOnItsOwn()
    {
        QFETCH(bool, reachable);
        QFETCH(QString, expectedVersion);
        TestPlatform tp;
        const QString before =
            QString::fromStdString(storedText(QStringLiteral("old"), QStringLiteral("1"), catalogueText()));
        tp.dataDir.writeText(kAppData, before);
        if (reachable)
            serverUp(tp);
        else
            serverDown(tp);
        // The catalogue reply is scripted in both rows. In the unreachable row, getting version 1
        // therefore shows that the reply was not used even though it was available.
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"),
                   FakeReply{200, {}, {}, retrieveReply({{"appData", {{"version", "2"}, {"json", catalogueText()}}}})});
        DataManager dm(tp.platform());
        QCoro::Task<std::optional<AppDataContainer>> task = dm.GetCurrentData();
        QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 30));
        const std::optional<AppDataContainer> current = QCoro::waitFor(std::move(task));
        QVERIFY(current);
        QCOMPARE(current->version, std::optional<QString>(expectedVersion));
        // The connection check inside this call also sets the online state, so the flag is valid
        // without a full start.
        QCOMPARE(dm.Online(), reachable);
        // Storing and indexing belong to Initialize.
        QCOMPARE(stored(tp), before);
        QVERIFY(!dm.Initialized());
    }

    void pingTimesOutTwiceThenAnswers()
    {
        TestPlatform tp;
        FakeReply hang;
        hang.neverAnswers = true;
        // Replies for the same route are used up in the order they were registered, one for each
        // attempt: silence, silence, then an answer.
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), hang);
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), hang);
        // Any success status will do for the ping; 204 has no body, so the content can't matter.
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{204});
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"), FakeReply{200, {}, {}, "{}"});
        DataManager dm(tp.platform());
        const double t0 = tp.loop.realtime();
        QVERIFY(start(tp, dm).result);
        QVERIFY(dm.Online());
        // Two attempts run into their 3 second limit and the third answers at once, which gives 6
        // seconds. The failed attempts must not spoil the later success.
        QVERIFY(tp.loop.realtime() - t0 >= 6.0 - 1e-6);
        QVERIFY(tp.loop.realtime() - t0 < 6.5);
        QCOMPARE(tp.http.count(QStringLiteral("/ping")), 3);
        QCOMPARE(tp.http.count(QStringLiteral("/data/retrieve")), 1);
    }

    void pingErrorStatusAndRefusalCountAsFailures()
    {
        TestPlatform tp;
        FakeReply refused;
        refused.transportError = true;
        // Three different failures, one for each attempt. Even a 404, which shows that some server
        // is there, doesn't count as online.
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{503});
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), refused);
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{404});
        tp.dataDir.writeText(kAppData, QString::fromStdString(storedText({}, QStringLiteral("5"), catalogueText())));
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);
        QVERIFY(!dm.Online());
        QCOMPARE(tp.http.count(QStringLiteral("/ping")), 3);
        QCOMPARE(tp.http.count(QStringLiteral("/data/retrieve")), 0);
        // The stored catalogue carries the start when all attempts fail.
        QCOMPARE(dm.CurrentVersion(), std::optional<QString>(QStringLiteral("5")));
        QCOMPARE(dm.GetMeditations().size(), std::size_t(2));
    }

    // A file that can't be used must neither stop the start nor be lost. Some rows damage the
    // outer container, some only the catalogue text inside it, and the last two the offline list.
    void unreadableStoredFilesAreMovedAside_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("catalogue not JSON") << kAppData << QByteArray("{\"id\":");
        QTest::newRow("catalogue a list") << kAppData << QByteArray("[1,2]");
        QTest::newRow("catalogue text broken")
            << kAppData << bytes(storedText({}, QStringLiteral("4"), "{\"Meditations\":"));
        QTest::newRow("catalogue text a number") << kAppData << QByteArray(R"({"id":null,"version":"4","json":12})");
        QTest::newRow("catalogue text an object")
            << kAppData << QByteArray(R"({"version":"4","json":{"Meditations":[{"id":"m1"}]}})");
        // The outer container is fine and the text is valid JSON, but 300 nested lists pass the
        // allowed depth. Stored text gets the same limit as text from the server.
        QTest::newRow("catalogue text nested too deep")
            << kAppData << bytes(storedText({}, QStringLiteral("4"), std::string(300, '[') + std::string(300, ']')));
        QTest::newRow("offline list not JSON") << kDownloads << QByteArray("{\"DownloadList\":[\"a\"");
        QTest::newRow("offline list a string") << kDownloads << QByteArray("\"a\"");
    }
    void unreadableStoredFilesAreMovedAside()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        TestPlatform tp;
        tp.dataDir.writeBytes(file, content);
        serverDown(tp);
        // The message has to name the file that was moved. The dot in the name matches any
        // character in the pattern, which is harmless here.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(file + QStringLiteral(".*moved aside")));
        DataManager dm(tp.platform());
        const Started s = start(tp, dm);
        QVERIFY(s.ready);
        QVERIFY(s.result);
        QVERIFY(dm.Initialized());
        const QStringList aside = asideFiles(tp, file);
        QCOMPARE(aside.size(), 1);
        // The file set aside keeps its exact bytes, so nothing is lost for a later look at it.
        QCOMPARE(tp.dataDir.readBytes(aside.first()), std::optional<QByteArray>(content));
        QVERIFY(dm.DownloadInfo().DownloadList.isEmpty());
        QVERIFY(dm.GetMeditations().empty());
        // A container with broken text is dropped as a whole. Keeping its version "4" would make
        // the server send changes for a catalogue that isn't there.
        QVERIFY(!dm.CurrentVersion());
    }

    void meditationUrl_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ok") << 200 << QByteArray("{\"message\":\"https://cdn.test/a.mp3\",\"status\":0}")
                            << QStringLiteral("https://cdn.test/a.mp3");
        // Field names are matched without regard to case here, and a missing status counts as
        // success.
        QTest::newRow("status absent is ok")
            << 200 << QByteArray("{\"Message\":\"https://cdn.test/u\"}") << QStringLiteral("https://cdn.test/u");
        QTest::newRow("status text ok") << 200 << QByteArray("{\"message\":\"https://cdn.test/u\",\"status\":\"ok\"}")
                                        << QStringLiteral("https://cdn.test/u");
        QTest::newRow("loopback http") << 200 << QByteArray("{\"message\":\"http://127.0.0.1:8470/a.mp3\"}")
                                       << QStringLiteral("http://127.0.0.1:8470/a.mp3");
        // Addresses from the server are network addresses only.
        QTest::newRow("file address") << 200 << QByteArray("{\"message\":\"file:///etc/passwd\"}") << QString();
        // Schemes are case-insensitive, so a check for lower-case "file:" alone would miss this
        // one.
        QTest::newRow("file address, other case")
            << 200 << QByteArray("{\"message\":\"FILE:/home/u/.ssh/id\"}") << QString();
        QTest::newRow("bare path") << 200 << QByteArray("{\"message\":\"/var/cache/a.mp3\"}") << QString();
        QTest::newRow("other scheme") << 200 << QByteArray("{\"message\":\"ftp://cdn.test/a.mp3\"}") << QString();
        QTest::newRow("error") << 200 << QByteArray("{\"message\":\"u\",\"status\":1}") << QString();
        QTest::newRow("not authorized") << 200 << QByteArray("{\"message\":\"u\",\"status\":2}") << QString();
        QTest::newRow("http error") << 500 << QByteArray("{\"message\":\"u\",\"status\":0}") << QString();
        // A valid JSON null has no fields to read and has to yield an empty address like the other
        // failures.
        QTest::newRow("not an object") << 200 << QByteArray("null") << QString();
    }
    void meditationUrl()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        TestPlatform tp;
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/meditation-url/m1"), FakeReply{httpStatus, {}, {}, body});
        DataManager dm(tp.platform());
        // The headers come from a callback, so the manager can ask for them when it sends a
        // request and needn't keep a token of its own.
        dm.setAccountHeaders([] { return DataManager::HeaderList{{"Authorization", "Bearer tok"}}; });
        QCoro::Task<QString> task = dm.GetMeditationUrl(QStringLiteral("m1"));
        QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 5));
        QCOMPARE(QCoro::waitFor(std::move(task)), expected);
        QCOMPARE(tp.http.requests().size(), 1);
        // Sent as "Authorization" and looked up in lower case, since header names are
        // case-insensitive.
        QCOMPARE(tp.http.requests().first().header("authorization"), std::optional<QByteArray>("Bearer tok"));
    }

    void meditationIdIsOnePathSegment()
    {
        TestPlatform tp;
        DataManager dm(tp.platform());
        // The id holds characters that would change the address if left as they are: "../" would
        // climb out of the route, ? would begin a query and # a fragment.
        QCoro::Task<QString> task = dm.GetMeditationUrl(QStringLiteral("../a/b?c#d e~f"));
        QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 5));
        QCOMPARE(QCoro::waitFor(std::move(task)), QString()); // unknown route: 404
        // Slash, question mark, hash and space are escaped, while dots and the tilde may stay.
        // Compared in encoded form so that the escapes themselves are checked.
        QCOMPARE(QString::fromLatin1(tp.http.requests().first().url.toEncoded()),
                 QStringLiteral("https://server.test/meditation-url/..%2Fa%2Fb%3Fc%23d%20e~f"));
        // No header callback was set, so the request must go out with no headers and still work.
        QVERIFY(tp.http.requests().first().headers.isEmpty());
    }

    void tracksThroughTheManager()
    {
        TestPlatform tp;
        tp.dataDir.writeText(kAppData, QString::fromStdString(storedText({}, QStringLiteral("1"), catalogueText())));
        serverDown(tp);
        tp.http.on(QStringLiteral("GET"), QStringLiteral("/meditation-url/m1"),
                   FakeReply{200, {}, {}, "{\"message\":\"https://cdn.test/m1.mp3\"}"});
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);

        Meditation *guided = dm.GetMeditation(QStringLiteral("m1"));
        QCOMPARE(guided->CachedAudioPath(), tp.dataDir.path() + QStringLiteral("/meditations/audio/calm.mp3"));
        QCOMPARE(guided->AudioUrl(), QStringLiteral("https://content.test/quietfern-audio/meditations/calm.mp3"));
        QCOMPARE(guided->ImageUrl(), QStringLiteral("https://content.test/quietfern-images/meditations/calm.jpg"));
        // For m1 the address comes from the server through /meditation-url/m1. It differs from the
        // fixed AudioUrl above, so the two can't be confused.
        QCoro::Task<QString> url = guided->GetAudioUrl();
        QVERIFY(tp.loop.advanceUntil([&] { return url.isReady(); }, 5));
        QCOMPARE(QCoro::waitFor(std::move(url)), QStringLiteral("https://cdn.test/m1.mp3"));

        IRemoteAudioTrack *music = dm.GetMeditation(QStringLiteral("m2"));
        // Counted before the call so that the comparison below can show that m2 caused no request.
        const int sent = tp.http.requests().size();
        // m2 is in MUSIC and its file name matches the background rain, so its address is the
        // background's and is known at once. That is why waitFor works here without advancing the
        // clock.
        QCOMPARE(QCoro::waitFor(music->GetAudioUrl()),
                 QStringLiteral("https://content.test/quietfern-audio/backgrounds/rain.mp3"));
        // Track and background share one cached file, so the same audio isn't kept twice.
        QCOMPARE(music->CachedAudioPath(), dm.GetBackground(QStringLiteral("rain"))->CachedAudioPath());
        QCOMPARE(tp.http.requests().size(), sent);

        QVERIFY(!guided->ShouldCache());
        // The toggle returns the new state, not the old one, and saves the list right away. Each
        // change can be seen in the file without any further call.
        QVERIFY(guided->ToggleCacheState());
        QCOMPARE(stored(tp, kDownloads), QStringLiteral("{\"DownloadList\":[\"m1\"]}"));
        QVERIFY(!guided->ToggleCacheState());
        QCOMPARE(stored(tp, kDownloads), QStringLiteral("{\"DownloadList\":[]}"));
    }

    void offlineList()
    {
        TestPlatform tp;
        // Written with a small first letter on purpose: this spelling is read as well, but the
        // manager writes "DownloadList", as the comparisons below show.
        tp.dataDir.writeText(kDownloads, QStringLiteral("{\"downloadList\":[\"x\",\"rain\"]}"));
        tp.dataDir.writeText(kAppData, QString::fromStdString(storedText({}, {}, catalogueText())));
        serverDown(tp);
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);
        QCOMPARE(dm.DownloadInfo().DownloadList, (QStringList{"x", "rain"}));
        // A background id always counts as kept, listed or not.
        QVERIFY(dm.ShouldCacheMeditation(QStringLiteral("rain")));
        // Takes rain off the list, but the answer stays true because rain is the id of a
        // background. The list written below, without rain, shows that the removal did happen.
        dm.RemoveMeditationFromCacheList(QStringLiteral("rain"));
        QVERIFY(dm.ShouldCacheMeditation(QStringLiteral("rain")));

        dm.AddMeditationToCacheList(QStringLiteral("m1"));
        // With the file gone, only a real write can bring it back. An add that skipped saving
        // because the id was already listed would leave it missing.
        QVERIFY(tp.dataDir.remove(kDownloads));
        dm.AddMeditationToCacheList(QStringLiteral("m1")); // unchanged list, written again
        // m1 was added twice but appears once, so the list never holds duplicates, and the order
        // of the remaining entries is kept.
        QCOMPARE(stored(tp, kDownloads), QStringLiteral("{\"DownloadList\":[\"x\",\"m1\"]}"));
        dm.RemoveMeditationFromCacheList(QStringLiteral("absent"));
        QCOMPARE(stored(tp, kDownloads), QStringLiteral("{\"DownloadList\":[\"x\",\"m1\"]}"));
        // m2 plays the file of the background rain, but the decision goes by id, and m2 is neither
        // listed nor a background.
        QVERIFY(!dm.ShouldCacheMeditation(QStringLiteral("m2")));
    }

    void queriesOnTheLiveCatalogue()
    {
        TestPlatform tp;
        // Timestamps are in seconds, and 86400 is one day. One meditation is 30 days old and the
        // other an hour, both far from any sensible limit between old and new, so the time the
        // test takes can't change the outcome.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        json doc = {
            {"Meditations",
             {{{"id", "old"}, {"addedTimestamp", now - 30 * 86400}}, {{"id", "new"}, {"addedTimestamp", now - 3600}}}},
            {"LargeCategories", {{{"id", "L2"}, {"order", 5}}, {{"id", "L1"}, {"order", -5}}}},
            {"Categories", {{{"id", "B"}, {"order", 2}}, {{"id", "A"}, {"order", 1}}}},
            {"MusicCategories", {{{"id", "SLEEP"}}}},
            {"Notifications", {{{"id", "n1"}, {"description", "Breathe"}}}}};
        tp.dataDir.writeText(kAppData, QString::fromStdString(storedText({}, {}, doc.dump())));
        serverDown(tp);
        DataManager dm(tp.platform());
        QVERIFY(start(tp, dm).result);
        QCOMPARE(dm.GetNewMeditations().size(), 1);
        QCOMPARE(dm.GetNewMeditations().first()->id, QStringLiteral("new"));
        // Both kinds of category are given in the wrong order in the document, so the first entry
        // shows that they are sorted by order. For the large ones, -5 must come before 5, so
        // negative values have to work.
        QCOMPARE(dm.GetCategories().front().id, QStringLiteral("A"));
        QCOMPARE(dm.GetLargeCategories().front().id, QStringLiteral("L1"));
        // A category that no meditation refers to gives an empty list.
        QVERIFY(dm.GetMeditations(dm.GetLargeCategories().front()).isEmpty());
        QCOMPARE(dm.GetMusicCatgories().size(), std::size_t(1));
        QCOMPARE(dm.GetNotifications().front().description, QStringLiteral("Breathe"));
        // An unknown id gives a null pointer, so callers have to check before using the result.
        QVERIFY(!dm.GetCategory(QStringLiteral("Z")));
    }

    void newerManagerReplacesOlder()
    {
        TestPlatform tp;
        serverDown(tp);
        // Created with new because the second manager deletes the first; an object on the stack
        // would then be destroyed twice. The QPointer turns null on deletion, which makes it
        // visible.
        QPointer<DataManager> first = new DataManager(tp.platform());
        QVERIFY(start(tp, *first).result);
        DataManager second(tp.platform());
        QCoro::Task<bool> task = second.Initialize();
        // Checked before the clock moves: the old manager is gone as soon as Initialize has been
        // called, not only once the new one is ready.
        QVERIFY(first.isNull());
        QCOMPARE(DataManager::Instance, &second);
        // Let the start finish while the manager and the platform still exist, so that no
        // coroutine is left waiting on them.
        QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 5));
    }
};

// Runs with a core application only, so no display is needed. The moc file below is included
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDataManager)
#include "tst_data_manager.moc"
