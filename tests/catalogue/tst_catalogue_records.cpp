/*
 * Tests the catalogue's record types without a server: reading them from JSON, writing them back,
 * indexing and sorting them, and working out their addresses and cache paths. Data enters by two
 * routes, the general JSON tree (fromJson) and a direct read of the text (fromText,
 * ReadStoredText), and several tests run both on one input and demand equal results. After
 * reading, AppData needs Process(), which merges repeated category ids, sorts the lists and builds
 * the indexes that the category and title lookups use. FakeHost takes the place of the host that
 * tracks ask for addresses, server links and keep marks.
 */
#include "CriticalCounter.h"
#include "catalogue/model/AppData.h"
#include "catalogue/model/AppDataContainer.h"
#include "catalogue/model/AppDataResponse.h"
#include "catalogue/model/DownloadInfo.h"
#include "protocol/JsonRead.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <algorithm>
#include <limits>
#include <simdjson.h>

using namespace dz;
using nlohmann::json;

namespace {

// The order is data folder, then the bases for pictures, audio and banners. The bases end in a
// slash and the folder does not; the expected strings in the address tests depend on it.
const ContentAddresses kAddresses{QStringLiteral("/data"), QStringLiteral("https://c.test/quietfern-images/"),
                                  QStringLiteral("https://c.test/quietfern-audio/"),
                                  QStringLiteral("https://c.test/meditation-banners/")};

// Ids in backgroundIds count as kept alongside those in kept, and removal does not touch them, so
// such a track cannot be switched off. urlRequests tells how often a server link was asked for,
// which lets trackContract prove that a track did without one.
class FakeHost : public ITrackHost {
public:
    QStringList kept;
    QStringList backgroundIds;
    QString serverUrl = QStringLiteral("https://server/signed.mp3");
    int urlRequests = 0;

    ContentAddresses Addresses() const override { return kAddresses; }
    // Takes id by value: the coroutine's frame then owns a copy, while a reference could dangle
    // once the caller's string is gone.
    QCoro::Task<QString> GetMeditationUrl(QString id) override
    {
        ++urlRequests;
        co_return serverUrl + QStringLiteral("?id=") + id;
    }
    bool ShouldCacheMeditation(const QString &id) const override
    {
        return backgroundIds.contains(id) || kept.contains(id);
    }
    void AddMeditationToCacheList(const QString &id) override
    {
        if (!kept.contains(id))
            kept.append(id);
    }
    void RemoveMeditationFromCacheList(const QString &id) override { kept.removeOne(id); }
};

// Turns a coroutine into a plain call: QCoro::waitFor runs a local event loop until the task is
// done, so a QCoreApplication is needed, which QTEST_GUILESS_MAIN provides.
QString awaitNow(QCoro::Task<QString> task)
{
    return QCoro::waitFor(std::move(task));
}

Meditation meditation(const char *text)
{
    return Meditation::fromJson(json::parse(text));
}

QString dump(const json &j)
{
    return QString::fromStdString(j.dump());
}

QStringList ids(const QList<Meditation *> &list)
{
    QStringList out;
    for (const Meditation *m : list)
        out << m->id;
    return out;
}

} // namespace

class TestCatalogueRecords : public QObject {
    Q_OBJECT
private slots:
    void readsKeysWithoutRegardToCase()
    {
        // 5000000000 does not fit in 32 bits, which shows that category orders are read as 64-bit.
        // An explicit null, as for secondLargeCategory, reads like a missing key, and a key the
        // record does not know is passed over even when it holds an object.
        const Meditation m = meditation(R"({"ID":"m1","Categories":["a"],"CATEGORIESORDER":[5000000000],
            "filename":"calm","Background":"bg.jpg","largecategory":"L","secondLargeCategory":null,
            "LargeCategoryOrder":7,"minutes":12,"addedTimestamp":4102444800,"unknownKey":{"x":1}})");
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.categories, QStringList{QStringLiteral("a")});
        QCOMPARE(m.categoriesOrder, QList<qint64>{5000000000LL});
        QCOMPARE(m.fileName, QStringLiteral("calm"));
        QCOMPARE(m.background, QStringLiteral("bg.jpg"));
        QCOMPARE(m.largeCategory, std::optional<QString>(QStringLiteral("L")));
        QVERIFY(!m.secondLargeCategory);
        QCOMPARE(m.largeCategoryOrder, 7);
        QCOMPARE(m.secondLargeCategoryOrder, 0);
        QCOMPARE(m.minutes, 12);
        QCOMPARE(m.addedTimestamp, 4102444800LL);
        QVERIFY(m.musicCategories.isEmpty());
    }

    void valuesOfAnotherTypeCountAsAbsent()
    {
        // Nothing is converted: the string "12" does not become 12 minutes, and true does not
        // become the timestamp 1. The field keeps its default: empty for text and lists, 0 for
        // numbers, no value for an optional.
        const Meditation m = meditation(R"({"id":5,"categories":"A","categoriesOrder":{"a":1},"fileName":["x"],
            "largeCategory":3,"minutes":"12","largeCategoryOrder":5000000000,"addedTimestamp":true})");
        QVERIFY(m.id.isEmpty());
        QVERIFY(m.categories.isEmpty());
        QVERIFY(m.categoriesOrder.isEmpty());
        QVERIFY(m.fileName.isEmpty());
        QVERIFY(!m.largeCategory);
        QCOMPARE(m.minutes, 0);
        QCOMPARE(m.largeCategoryOrder, 0); // does not fit in 32 bits
        QCOMPARE(m.addedTimestamp, 0);

        const AppData data =
            AppData::fromJson(json::parse(R"({"Meditations":{"id":"x"},"Categories":[1,{"id":"c"},"d"]})"));
        // A section that is an object instead of a list gives no records. Inside a list, elements
        // that are not objects are skipped, so one category remains of the three elements.
        QVERIFY(data.Meditations.empty());
        QCOMPARE(data.Categories.size(), std::size_t(1));
        QCOMPARE(data.Categories[0].id, QStringLiteral("c"));
    }

    void categoryOrdersKeepTheirPositions_data()
    {
        // Orders belong to categories by index, so an entry that cannot be used must become 0 and
        // keep its place. Were null dropped from ["3",null,true,4], the 4 would slide forward and
        // sort the wrong category.
        QTest::addColumn<QByteArray>("orders");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("64-bit extremes") << QByteArray("[-9223372036854775808,9223372036854775807]")
                                         << QList<qint64>{std::numeric_limits<qint64>::min(),
                                                          std::numeric_limits<qint64>::max()};
        QTest::newRow("too large") << QByteArray("[18446744073709551615,1]") << QList<qint64>{0, 1};
        // The largest qint64 is about 9.22e18, so 9.3e18 is already out of range. Converting such
        // a double to an integer is undefined in C++, hence the range has to be checked first.
        QTest::newRow("float beyond 64 bits") << QByteArray("[9.3e18,1e300,-1e300,2]") << QList<qint64>{0, 0, 0, 2};
        // Cut towards zero, not rounded down: -2.9 gives -2, not -3.
        QTest::newRow("fractions truncate") << QByteArray("[2.9,-2.9]") << QList<qint64>{2, -2};
        QTest::newRow("no number") << QByteArray("[\"3\",null,true,4]") << QList<qint64>{0, 0, 0, 4};
    }
    void categoryOrdersKeepTheirPositions()
    {
        QFETCH(QByteArray, orders);
        QFETCH(QList<qint64>, expected);
        const Meditation m = meditation(("{\"categoriesOrder\":" + orders + "}").constData());
        QCOMPARE(m.categoriesOrder, expected);
    }

    void exactKeyWinsOverOtherCase()
    {
        // The general tree keeps keys in byte order, where ORDER comes before order. Taking the
        // first key that matches without regard to case would give 1, so the exact spelling has to
        // take precedence.
        const Category c = Category::fromJson(json::parse(R"({"ORDER":1,"order":2,"id":"c"})"));
        QCOMPARE(c.order, 2);
    }

    // The stored catalogue is read straight from its text; patches work on the general
    // tree. Both must give the same records for every text.
    void bothReadersGiveTheSameRecords_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("exact keys") << QByteArray(R"({"Meditations":[{"id":"m","categories":["a"],"categoriesOrder":[3],
            "fileName":"f","largeCategory":"L","minutes":5,"addedTimestamp":1700000000}],"Categories":[{"id":"a","order":2}]})");
        QTest::newRow("other case") << QByteArray(R"({"meditations":[{"ID":"m","Categories":["a"],"FILENAME":"f"}],
            "LOCALIZATION":[{"Id":"k","English":"v"}]})");
        // A direct reader meets keys in the order they are written, so the exact key is tried both
        // after and before its rival; 2 and 3 are the orders that must win.
        QTest::newRow("exact key wins, either order") << QByteArray(R"({"Categories":[{"ORDER":1,"order":2,"id":"c"},
            {"order":3,"ORDER":4,"id":"d"}]})");
        // Upper case has the lower byte values, so ORDER comes before Order and OrDeR before
        // oRDER. In both records the key written second wins, giving 2 and 6; taking the first one
        // in the text would give 1 and 5.
        QTest::newRow("first other-case key in byte order")
            << QByteArray(R"({"Categories":[{"Order":1,"ORDER":2,"id":"c"},{"oRDER":5,"OrDeR":6,"id":"d"}]})");
        QTest::newRow("duplicate keys: the last")
            << QByteArray(R"({"Categories":[{"id":"a","id":"b","order":1,"order":2}]})");
        // An exact key holding null still counts as found: the id stays empty and does not fall
        // back to x.
        QTest::newRow("exact null hides other case") << QByteArray(R"({"Categories":[{"id":null,"ID":"x"}]})");
        // background and categories have ten letters each, musicCategories and categoriesOrder
        // fifteen, so length alone does not tell the fields apart. Categories and CATEGORIES also
        // compete, and the second comes first in byte order.
        QTest::newRow("keys of one length, other case") << QByteArray(R"({"Meditations":[{"BACKGROUND":"b.jpg",
            "Categories":["a"],"MusicCategories":["S"],"categoriesORDER":[4],"CATEGORIES":["c"]}]})");
        QTest::newRow("one other-case key twice: the last")
            << QByteArray(R"({"Categories":[{"ID":"a","order":1,"ID":"b","Order":3,"Order":4}]})");
        // The exact id comes after more than 300 other members, while ID stands at the front with
        // another value. The reader must go through the whole object before settling, and end with
        // "last", not "first".
        QByteArray many = R"({"Categories":[{"ID":"first",)";
        for (int i = 0; i < 300; ++i)
            many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        many += R"("ORDER":7,"id":"last","Id":"x"}]})";
        QTest::newRow("more members than a short list") << many;
        QTest::newRow("values of another type") << QByteArray(R"({"Meditations":[{"id":5,"categories":"A",
            "categoriesOrder":[1,"2",null,2.5,1e300,18446744073709551615],"minutes":"12","largeCategoryOrder":5000000000}],
            "Categories":[1,{"id":"c"},"d",null],"Backgrounds":{"id":"x"}})");
        // Integers this long fit no 64-bit type, and JSON parsers differ on them: some turn them
        // into doubles, some report an error. Both readers must come to the same result here.
        QTest::newRow("integer beyond 64 bits")
            << QByteArray(R"({"Meditations":[{"id":"m","addedTimestamp":123456789012345678901234,
            "categoriesOrder":[99999999999999999999999]}]})");
        QTest::newRow("escapes and other scripts")
            << QByteArray("{\"Localization\":[{\"id\":\"k\\\"\\\\\\/\\n\\u00e9\","
                          "\"english\":\"Stille \\u2013 \\ud83d\\ude00 \xc3\xbc\"}]}");
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("every list") << QByteArray(R"({"Meditations":[{"id":"m"}],"Categories":[{"id":"c"}],
            "LargeCategories":[{"id":"l","fileName":"l.jpg","order":1}],"Backgrounds":[{"id":"b","fileName":"b"}],
            "Localization":[{"id":"k","english":"v"}],"MusicCategories":[{"id":"SLEEP"}],
            "Notifications":[{"id":"n","description":"d"}]})");
        // This row and the next are valid JSON but no object, so neither may give a catalogue.
        QTest::newRow("a list") << QByteArray("[1]");
        QTest::newRow("a string") << QByteArray(R"("x")");
        QTest::newRow("not JSON") << QByteArray(R"({"Meditations":[)");
        QTest::newRow("trailing text") << QByteArray(R"({} x)");
        // The brackets are balanced, so only a limit on depth can refuse this text, and both
        // readers have to give the same answer.
        QTest::newRow("nested too deep") << QByteArray("{\"a\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}");
    }
    void bothReadersGiveTheSameRecords()
    {
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        const std::optional<AppData> direct = AppData::fromText(view);
        const std::optional<json> tree = jsonread::parse(view);
        // The tree can also hold a list, a string or null, so having one is not enough: fromText
        // must succeed exactly when the root is an object.
        QCOMPARE(direct.has_value(), tree && tree->is_object());
        if (direct)
            QCOMPARE(dump(direct->toJson()), dump(AppData::fromJson(*tree).toJson()));
    }

    void recordsRoundTrip()
    {
        // Negative numbers and an order beyond 32 bits must survive the way through toJson. The
        // two dumps are compared with each other, not with the input, which leaves some fields
        // out.
        const Meditation m = meditation(R"({"id":"m","categories":["a","b"],"categoriesOrder":[1,-9000000000],
            "fileName":"f","background":"b.jpg","largeCategory":"L","largeCategoryOrder":3,
            "defaultBackgroundAudio":"rain","musicCategories":["SLEEP"],"minutes":-1,"addedTimestamp":-5})");
        const Meditation back = Meditation::fromJson(m.toJson());
        QCOMPARE(dump(back.toJson()), dump(m.toJson()));
        // An absent optional has to come back absent, not as an empty string.
        QVERIFY(!back.secondLargeCategory);

        AppData data = AppData::fromJson(json::parse(
            R"({"Meditations":[{"id":"m"}],"Localization":[{"id":"k","english":"v"}],"Notifications":[{"id":"n","description":"d"}]})"));
        QCOMPARE(dump(AppData::fromJson(data.toJson()).toJson()), dump(data.toJson()));
    }

    void isUnguided_data()
    {
        // The rule the rows pin down: unguided means that largeCategory is exactly UNGUIDED or
        // that categories contains exactly MUSIC. secondLargeCategory has no say, and lower case
        // does not match.
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("unguided");
        QTest::newRow("no large category, no MUSIC") << R"({"categories":["a"]})" << false;
        QTest::newRow("large UNGUIDED") << R"({"categories":[],"largeCategory":"UNGUIDED"})" << true;
        QTest::newRow("second large UNGUIDED only") << R"({"secondLargeCategory":"UNGUIDED"})" << false;
        QTest::newRow("category MUSIC") << R"({"categories":["x","MUSIC"]})" << true;
        QTest::newRow("case matters") << R"({"categories":["music"],"largeCategory":"unguided"})" << false;
    }
    void isUnguided()
    {
        QFETCH(QString, record);
        QFETCH(bool, unguided);
        QCOMPARE(meditation(record.toUtf8().constData()).IsUnguided(), unguided);
    }

    void meditationAddresses()
    {
        // fileName has no ending, and each address adds .jpg or .mp3. background is a whole file
        // name and is used as it is, like the fileName of a large category below.
        Meditation m = meditation(R"({"id":"m","fileName":"calm","background":"forest.jpg","categories":[]})");
        QCOMPARE(m.ImageUrl(kAddresses), QStringLiteral("https://c.test/quietfern-images/meditations/calm.jpg"));
        QCOMPARE(*m.CachedImagePath(kAddresses), QStringLiteral("/data/meditations/images/calm.jpg"));
        QCOMPARE(m.AudioUrl(kAddresses), QStringLiteral("https://c.test/quietfern-audio/meditations/calm.mp3"));
        QCOMPARE(*m.CachedAudioPath(kAddresses), QStringLiteral("/data/meditations/audio/calm.mp3"));
        QCOMPARE(m.BackgroundImageUrl(kAddresses),
                 QStringLiteral("https://c.test/quietfern-images/backgrounds/forest.jpg"));
        QCOMPARE(*m.CachedBackgroundImagePath(kAddresses), QStringLiteral("/data/meditations/backgrounds/forest.jpg"));
        QCOMPARE(m.BannerUrl(kAddresses), QStringLiteral("https://c.test/meditation-banners/calm.jpg"));
        QCOMPARE(*m.CachedBannerPath(kAddresses), QStringLiteral("/data/meditations/banners/calm.jpg"));

        const LargeCategory lc = LargeCategory::fromJson(json::parse(R"({"id":"L","fileName":"tile.png"})"));
        QCOMPARE(lc.ImageUrl(kAddresses), QStringLiteral("https://c.test/quietfern-images/categories/tile.png"));
        QCOMPARE(*lc.CachedImagePath(kAddresses), QStringLiteral("/data/categories/images/tile.png"));

        // Remote and local folders differ in name: the picture comes from music/ but is cached
        // under backgrounds/images/.
        const Background b = Background::fromJson(json::parse(R"({"id":"rain","fileName":"rain"})"));
        QCOMPARE(b.ImageUrl(kAddresses), QStringLiteral("https://c.test/quietfern-images/music/rain.jpg"));
        QCOMPARE(*b.CachedImagePath(kAddresses), QStringLiteral("/data/backgrounds/images/rain.jpg"));
        QCOMPARE(b.AudioUrl(kAddresses), QStringLiteral("https://c.test/quietfern-audio/backgrounds/rain.mp3"));
        QCOMPARE(*b.CachedAudioPath(kAddresses), QStringLiteral("/data/backgrounds/audio/rain.mp3"));

        // An unguided piece shares the background track's remote and cached file.
        Meditation music = meditation(R"({"id":"u","fileName":"rain","categories":["MUSIC"]})");
        QCOMPARE(music.AudioUrl(kAddresses), b.AudioUrl(kAddresses));
        QCOMPARE(music.CachedAudioPath(kAddresses), b.CachedAudioPath(kAddresses));
    }

    void refusesNamesThatLeaveTheCacheFolder_data()
    {
        // A name may be joined to the cache folder only if it is a single path component. The rows
        // are the same on every system, so the backslash and the drive prefix, which Windows
        // treats as parts of a path, are refused elsewhere too.
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << QStringLiteral("../../etc/passwd");
        // Refused although it would be an ordinary name once .jpg is added, so the check has to
        // look at the name before the ending is joined.
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("slash") << QStringLiteral("a/b");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("drive") << QStringLiteral("C:evil");
        // C functions end a string at the nul, so a path with one could name a different file from
        // the QString that was checked.
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
        QTest::newRow("empty") << QString();
    }
    void refusesNamesThatLeaveTheCacheFolder()
    {
        QFETCH(QString, name);
        Meditation m;
        m.id = QStringLiteral("bad");
        m.fileName = name;
        m.background = name;
        // ignoreMessage must come before the call that logs. It consumes one matching message, and
        // Qt Test fails the test if none arrives, so each pair of lines checks both the refusal
        // and its log entry.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("Meditation \"bad\": .*not a plain file name")));
        QVERIFY(!m.CachedImagePath(kAddresses));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Meditation \"bad\"")));
        QVERIFY(!m.CachedAudioPath(kAddresses));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Meditation \"bad\"")));
        QVERIFY(!m.CachedBackgroundImagePath(kAddresses));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Meditation \"bad\"")));
        QVERIFY(!m.CachedBannerPath(kAddresses));

        LargeCategory lc;
        lc.id = QStringLiteral("L");
        lc.fileName = name;
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("LargeCategory \"L\"")));
        QVERIFY(!lc.CachedImagePath(kAddresses));

        Background b;
        b.id = QStringLiteral("B");
        b.fileName = name;
        auto host = std::make_shared<FakeHost>();
        // Without arguments the addresses come from the host, and a track with no host returns an
        // empty path as well (see trackContract). The expected message is what shows that the name
        // was refused.
        b.AttachHost(host);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("Background \"B\"")));
        QCOMPARE(b.CachedAudioPath(), QString()); // the track contract's "refused"
    }

    void namesThatMerelyContainDotsAreKept_data()
    {
        // Dots are refused only when the whole name is . or .. itself. Here they belong to a
        // longer name, so neither a search for .. nor a look at the first character would be the
        // right test.
        QTest::addColumn<QString>("name");
        QTest::newRow("two dots inside") << QStringLiteral("calm..v2");
        QTest::newRow("leading dots") << QStringLiteral("..calm");
        QTest::newRow("trailing dots") << QStringLiteral("calm..");
        QTest::newRow("three dots") << QStringLiteral("...");
    }
    void namesThatMerelyContainDotsAreKept()
    {
        QFETCH(QString, name);
        Meditation m;
        m.id = QStringLiteral("dots");
        m.fileName = name;
        QCOMPARE(m.CachedAudioPath(kAddresses),
                 std::optional<QString>(QStringLiteral("/data/meditations/audio/") + name + QStringLiteral(".mp3")));
        QVERIFY(m.CachedImagePath(kAddresses));
    }

    void refusalIsLoggedOnce()
    {
        // Once does not go by id alone: refusesNamesThatLeaveTheCacheFolder uses the id "bad" in
        // each row and expects the messages again every time.
        Meditation m;
        m.id = QStringLiteral("twice");
        m.fileName = QStringLiteral("../x");
        CriticalCounter errors;
        QVERIFY(!m.CachedImagePath(kAddresses));
        QVERIFY(!m.CachedImagePath(kAddresses));
        QVERIFY(!m.CachedAudioPath(kAddresses));
        QCOMPARE(errors.count(QStringLiteral("Meditation \"twice\"")), 2); // picture and audio, once each
    }

    void acceptsOrdinaryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("calm-01_v2");
        QTest::newRow("dots inside") << QStringLiteral("a.b.c.jpg");
        QTest::newRow("unicode") << QStringLiteral("ruhe-\u00fc");
    }
    void acceptsOrdinaryNames()
    {
        QFETCH(QString, name);
        QVERIFY(content::isPlainFileName(name));
    }

    void containerStoredText()
    {
        // No container is written as the word null, which ReadStoredText accepts as valid without
        // a container. A container with empty fields is an object of three nulls instead.
        QCOMPARE(AppDataContainer::StoredText(std::nullopt), std::string("null"));
        AppDataContainer c;
        QCOMPARE(AppDataContainer::StoredText(c), std::string(R"({"id":null,"version":null,"json":null})"));
        c.id = QStringLiteral("doc");
        c.version = QStringLiteral("v\"2");
        c.json = R"({"Meditations":[]})";
        const std::string text = AppDataContainer::StoredText(c);
        // The key order id, version, json is fixed by the writer. nlohmann's default object would
        // sort version last, so dumping a tree would not give this text. The catalogue is a string
        // here, hence its quotes are escaped.
        const std::string expected = "{\"id\":\"doc\",\"version\":\"v\\\"2\",\"json\":\"{\\\"Meditations\\\":[]}\"}";
        QCOMPARE(text, expected);
        const AppDataContainer back = AppDataContainer::fromJson(json::parse(text));
        QCOMPARE(back.id, c.id);
        QCOMPARE(back.version, c.version);
        QCOMPARE(back.json, c.json);
    }

    void storedTextEscapesAsTheGeneralWriter_data()
    {
        QTest::addColumn<QByteArray>("text");
        QByteArray controls;
        for (int c = 0; c < 0x20; ++c)
            controls += char(c);
        QTest::newRow("plain") << QByteArray("{\"Meditations\":[]}");
        QTest::newRow("quotes and backslashes") << QByteArray("a\"b\\c\\\"");
        QTest::newRow("control characters") << controls + QByteArray("\x7f");
        QTest::newRow("multi-byte") << QByteArray("caf\xc3\xa9 \xe2\x98\x83 \xf0\x9f\x98\x80");
        // The literal is split because a hex escape takes in all the hex digits that follow:
        // without the break, the b would become part of the number.
        QTest::newRow("invalid byte") << QByteArray("a\xff"
                                                    "b");
        QTest::newRow("overlong") << QByteArray("a\xc0\x80"
                                                "b");
        QTest::newRow("encoded surrogate") << QByteArray("a\xed\xa0\x80"
                                                         "b");
        // The text ends after two bytes of a three-byte character, so the writer must not look
        // past the end for the third.
        QTest::newRow("cut at the end") << QByteArray("a\xe2\x98");
        QTest::newRow("empty") << QByteArray();
    }
    void storedTextEscapesAsTheGeneralWriter()
    {
        QFETCH(QByteArray, text);
        const AppDataContainer c{QStringLiteral("i"), QStringLiteral("v"), text.toStdString()};
        const json general = {{"id", "i"}, {"version", "v"}, {"json", text.toStdString()}};
        // Only the json value comes from the general writer; the rest is put together by hand
        // because that writer would order the keys differently. The arguments mean no line breaks,
        // a space as the unused indent character, no escaping of non-ASCII text, and a replacement
        // character for invalid UTF-8, where the default handler would throw.
        const std::string expected = "{\"id\":\"i\",\"version\":\"v\",\"json\":" +
            general["json"].dump(-1, ' ', false, json::error_handler_t::replace) + "}";
        QCOMPARE(AppDataContainer::StoredText(c), expected);
    }

    void readStoredText_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Rows built with the writer itself, so that its own output is among the reader's inputs.
        const auto own = [](std::optional<QString> id, std::optional<QString> version,
                            std::optional<std::string> text) {
            return QByteArray::fromStdString(AppDataContainer::StoredText(AppDataContainer{id, version, text}));
        };
        QTest::newRow("own form") << own(QStringLiteral("d"), QStringLiteral("1"),
                                         std::string("{\"a\":[1,\"x\\\\y\"]}"));
        QTest::newRow("own form, nulls") << own({}, {}, {});
        QTest::newRow("own form, unicode") << own(QStringLiteral("\u00e9"), QStringLiteral("v\u2603"),
                                                  std::string("{\"t\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}"));
        QTest::newRow("every escape") << QByteArray(
            R"({"id":"a\"\\\/\b\f\n\r\t","version":null,"json":"\u00e9\ud83d\ude00\u0041\"\\\/\b\f\n\r\t"})");
        QTest::newRow("other key order") << QByteArray(R"({"json":"{}","id":"x","version":"2"})");
        QTest::newRow("other case") << QByteArray(R"({"ID":"x","Version":"2","JSON":"{}"})");
        QTest::newRow("white space") << QByteArray(R"({ "id" : "x", "version":"2","json":"{}" })");
        QTest::newRow("extra key") << QByteArray(R"({"id":"x","version":"2","json":"{}","more":[1]})");
        QTest::newRow("wrong types") << QByteArray(R"({"id":1,"version":{"a":1},"json":null})");
        // In this row and those down to the bool, the version is not a string. It is kept as text,
        // so both readers must also spell numbers alike: 1.25e1, for example, has more than one
        // possible form.
        QTest::newRow("version a number") << QByteArray(R"({"id":"x","version":12,"json":"{}"})");
        QTest::newRow("version negative") << QByteArray(R"({"id":"x","version":-9223372036854775808,"json":"{}"})");
        QTest::newRow("version unsigned") << QByteArray(R"({"id":"x","version":18446744073709551615,"json":"{}"})");
        QTest::newRow("version beyond 64 bits")
            << QByteArray(R"({"id":"x","version":18446744073709551616,"json":"{}"})");
        QTest::newRow("version a fraction") << QByteArray(R"({"id":"x","version":1.25e1,"json":"{}"})");
        QTest::newRow("version minus zero") << QByteArray(R"({"id":"x","version":-0,"json":"{}"})");
        QTest::newRow("version a bool") << QByteArray(R"({"id":"x","VERSION":true,"json":"{}"})");
        // A catalogue text that is no text is a broken file, not one without a catalogue.
        QTest::newRow("json a number") << QByteArray(R"({"id":"x","version":"2","json":7})");
        QTest::newRow("json an object") << QByteArray(R"({"id":"x","version":"2","json":{"Meditations":[]}})");
        QTest::newRow("json a list") << QByteArray(R"({"id":1,"version":{"a":1},"json":["x"]})");
        QTest::newRow("literal null") << QByteArray("null");
        QTest::newRow("list") << QByteArray("[1]");
        QTest::newRow("truncated") << QByteArray(R"({"id":"x","version":"2","json":"{\"a)");
        // A surrogate without its partner is no character and has no valid UTF-8 form.
        QTest::newRow("lone low surrogate") << QByteArray(R"({"id":null,"version":null,"json":"\udc00"})");
        QTest::newRow("lone high surrogate") << QByteArray(R"({"id":null,"version":null,"json":"\ud800x"})");
        QTest::newRow("bad escape") << QByteArray(R"({"id":null,"version":null,"json":"\q"})");
        QTest::newRow("raw control character") << QByteArray("{\"id\":null,\"version\":null,\"json\":\"a\tb\"}");
        QTest::newRow("invalid UTF-8 in version") << QByteArray("{\"id\":null,\"version\":\"\xff\",\"json\":null}");
        QTest::newRow("trailing text") << QByteArray(R"({"id":null,"version":null,"json":null}x)");
        QTest::newRow("empty") << QByteArray();
    }
    void readStoredText()
    {
        // The direct scan must read exactly what the general reader reads.
        QFETCH(QByteArray, text);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        const StoredContainerRead read = AppDataContainer::ReadStoredText(view);
        const std::optional<json> tree = jsonread::parse(view);
        const json *field = tree ? jsonread::field(*tree, "json") : nullptr;
        // The general tree decides the expected result: null is valid, and so is an object unless
        // its json field is found to hold something other than text.
        const bool valid = tree && (tree->is_null() || (tree->is_object() && (!field || field->is_string())));
        QCOMPARE(read.valid, valid);
        if (!valid)
            return;
        // The word null is a valid file with no container in it, so valid and container have to be
        // asked separately.
        QCOMPARE(bool(read.container), tree->is_object());
        if (!read.container)
            return;
        const AppDataContainer general = AppDataContainer::fromJson(*tree);
        QCOMPARE(read.container->id, general.id);
        QCOMPARE(read.container->version, general.version);
        QCOMPARE(read.container->json, general.json);
        // The file's own buffer, read in place, gives the same container, and its text
        // keeps the room the catalogue parser reads ahead into.
        std::string owned;
        // reserve goes first: assign keeps the larger buffer, and the move hands that buffer on
        // instead of copying it. The capacity check at the end would fail if the reader put its
        // text into a new, tightly sized string.
        owned.reserve(view.size() + simdjson::SIMDJSON_PADDING);
        owned.assign(view);
        const StoredContainerRead inPlace = AppDataContainer::ReadStoredText(std::move(owned));
        QVERIFY(inPlace.valid && inPlace.container);
        QCOMPARE(inPlace.container->id, general.id);
        QCOMPARE(inPlace.container->version, general.version);
        QCOMPARE(inPlace.container->json, general.json);
        if (inPlace.container->json)
            QVERIFY(inPlace.container->json->capacity() >=
                    inPlace.container->json->size() + simdjson::SIMDJSON_PADDING);
    }

    void versionWrittenAsANumberIsKept_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("version");
        QTest::newRow("string") << QByteArray(R"({"id":"x","version":"12","json":"{}"})") << QStringLiteral("12");
        QTest::newRow("integer") << QByteArray(R"({"id":"x","version":12,"json":"{}"})") << QStringLiteral("12");
        QTest::newRow("negative") << QByteArray(R"({"id":"x","version":-3,"json":"{}"})") << QStringLiteral("-3");
        // Above the signed 64-bit maximum, so a detour through qint64 would spoil it.
        QTest::newRow("largest unsigned")
            << QByteArray(R"({"version":18446744073709551615})") << QStringLiteral("18446744073709551615");
        QTest::newRow("fraction") << QByteArray(R"({"version":12.5})") << QStringLiteral("12.5");
        QTest::newRow("other case") << QByteArray(R"({"Version":7,"json":"{}"})") << QStringLiteral("7");
        QTest::newRow("bool") << QByteArray(R"({"version":false})") << QStringLiteral("false");
    }
    void versionWrittenAsANumberIsKept()
    {
        // The server knows the catalogue by this version: it must come back on the
        // next request and in the file written at start, never as null.
        QFETCH(QByteArray, text);
        QFETCH(QString, version);
        const StoredContainerRead read =
            AppDataContainer::ReadStoredText(std::string_view(text.constData(), std::size_t(text.size())));
        QVERIFY(read.valid && read.container);
        QCOMPARE(read.container->version, std::optional<QString>(version));
        // The container holds the version as a QString, so it is written as a quoted string from
        // now on, and reading it again must not change it.
        const std::string written = AppDataContainer::StoredText(read.container);
        QCOMPARE(AppDataContainer::ReadStoredText(written).container->version, std::optional<QString>(version));
        // A reply carrying the version so is read the same way.
        const json stored = json::parse(text);
        // The version goes in as the row has it, once beside the container and once inside it.
        // Each row has the key in some spelling, so the pointer from field can be dereferenced.
        const json reply = {{"version", *jsonread::field(stored, "version")}, {"appData", stored}};
        const AppDataResponse response = AppDataResponse::fromJson(reply);
        QCOMPARE(response.version, std::optional<QString>(version));
        QCOMPARE(response.appData->version, std::optional<QString>(version));
    }

    void downloadInfoStoredText()
    {
        DownloadInfo d;
        QCOMPARE(d.StoredText(), std::string(R"({"DownloadList":[]})"));
        // With b before a, the expected text shows that the list keeps its order and is not
        // sorted.
        d.DownloadList = {QStringLiteral("b"), QStringLiteral("a")};
        QCOMPARE(d.StoredText(), std::string(R"({"DownloadList":["b","a"]})"));
        QCOMPARE(DownloadInfo::fromJson(json::parse(R"({"downloadlist":["x"]})")).DownloadList,
                 QStringList{QStringLiteral("x")});
        QVERIFY(DownloadInfo::fromJson(json::parse(R"({"DownloadList":null})")).DownloadList.isEmpty());
    }

    void responseReading()
    {
        // Version is found in its other case, and the unknown extra is passed over. The patch
        // stays text: its [] is not parsed at this point.
        const AppDataResponse r = AppDataResponse::fromJson(json::parse(
            R"({"Version":"7","patches":[{"id":"p","fromVersion":"6","toVersion":"7","patch":"[]"}],"extra":1})"));
        QVERIFY(!r.appData);
        QCOMPARE(r.version, std::optional<QString>(QStringLiteral("7")));
        QVERIFY(r.patches);
        QCOMPARE(r.patches->size(), 1);
        QCOMPARE(r.patches->at(0).patch, std::optional<std::string>("[]"));
        QCOMPARE(r.patches->at(0).toVersion, std::optional<QString>(QStringLiteral("7")));

        const AppDataResponse whole = AppDataResponse::fromJson(json::parse(R"({"appData":{"id":"d","json":"{}"}})"));
        QVERIFY(whole.appData);
        // A container without a version and a reply without patches leave the optionals empty, so
        // absent patches can be told from an empty list.
        QVERIFY(!whole.appData->version);
        QVERIFY(!whole.patches);
    }

    void localizationFirstRecordWins_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addRow("general tree") << false;
        QTest::addRow("straight from the text") << true;
    }

    void localizationFirstRecordWins()
    {
        QFETCH(bool, direct);
        const std::string text = R"({"Localization":[{"id":"MED_NAME_a","english":"First"},)"
                                 R"({"id":"MED_NAME_a","english":"Second"},)"
                                 R"({"id":"MED_NAME_\u00e9","english":"Stille \u2013 \ud83d\ude00 gr\u00fcn"},)"
                                 R"({"id":"MED_NAME_empty","english":""}]})";
        AppData data = direct ? *AppData::fromText(text) : AppData::fromJson(json::parse(text));
        data.Process();
        QCOMPARE(data.GetLocKey(QStringLiteral("MED_NAME_a")), QStringLiteral("First"));
        QCOMPARE(data.GetLocKey(QStringLiteral("MED_NAME_b")), QStringLiteral("[MED_NAME_b]"));
        QCOMPARE(data.GetLocKey(QStringLiteral("MED_NAME_\u00e9")),
                 QStringLiteral("Stille \u2013 \U0001F600 gr\u00fcn"));
        // An empty text is still a text: the key is known, so there are no brackets, and the
        // result is empty without being null.
        QVERIFY(data.GetLocKey(QStringLiteral("MED_NAME_empty")).isEmpty());
        QVERIFY(!data.GetLocKey(QStringLiteral("MED_NAME_empty")).isNull());
        // The repeated record stays in the list; only the lookup passes it over. Asked for german,
        // which it does not have, it gives its English text.
        QCOMPARE(data.Localization[1].GetValue(QStringLiteral("german")), QStringLiteral("Second"));
        // Four records, but three different ids.
        QCOMPARE(data.LocalizationData.size(), 3);
    }

    void indexesAndSorts()
    {
        AppData data = AppData::fromJson(json::parse(R"({
          "Categories":[{"id":"B","order":2},{"id":"A","order":1}],
          "LargeCategories":[{"id":"L2","order":9},{"id":"L1","order":-1}],
          "Meditations":[
            {"id":"m1","categories":["A","B","ORPHAN"],"categoriesOrder":[30,1,0],"largeCategory":"L1","largeCategoryOrder":5},
            {"id":"m2","categories":["A","ORPHAN"],"categoriesOrder":[10,0],"largeCategory":"L1","largeCategoryOrder":1,
             "secondLargeCategory":"L2","secondLargeCategoryOrder":4},
            {"id":"m3","categories":["B","A"],"categoriesOrder":[-5,20],"largeCategory":"L2","secondLargeCategory":"L2",
             "largeCategoryOrder":3,"secondLargeCategoryOrder":1},
            {"id":"m4","categories":["A","A"],"categoriesOrder":[9223372036854775807,-1]}
          ]})"));
        data.Process();
        // Process sorts the sections themselves too: A with 1 before B with 2, and L1 with -1
        // before L2 with 9, the reverse of the input.
        QCOMPARE(data.Categories[0].id, QStringLiteral("A"));
        QCOMPARE(data.LargeCategories[0].id, QStringLiteral("L1"));
        // Orders for A are 10 for m2, 20 for m3 and 30 for m1. m4 lists A twice and takes the
        // order of its first place, the 64-bit maximum, for both entries; its -1 is not used.
        QCOMPARE(ids(data.GetMeditationsByCategory(*data.GetCategoryById(QStringLiteral("A")))),
                 (QStringList{"m2", "m3", "m1", "m4", "m4"}));
        // m3 comes first with -5, m1 follows with 1.
        QCOMPARE(ids(data.GetMeditationsByCategory(*data.GetCategoryById(QStringLiteral("B")))),
                 (QStringList{"m3", "m1"}));
        // An id no Category names keeps catalogue order.
        QCOMPARE(ids(data.MeditationsByCategory.value(QStringLiteral("ORPHAN"))), (QStringList{"m1", "m2"}));
        QCOMPARE(ids(data.GetMeditationsByLargeCategory(data.LargeCategories[0])), (QStringList{"m2", "m1"}));
        // Equal large categories: listed twice; both entries sort by the first match's order.
        QCOMPARE(ids(data.GetMeditationsByLargeCategory(data.LargeCategories[1])), (QStringList{"m3", "m3", "m2"}));

        Category empty;
        empty.id = QStringLiteral("NONE");
        // Looking up an unknown id must not add it: operator[] on a non-const QHash would insert
        // an empty list, and the next check would find it.
        QVERIFY(data.GetMeditationsByCategory(empty).isEmpty());
        QVERIFY(!data.MeditationsByCategory.contains(QStringLiteral("NONE")));
        // L2 fills both places of m3, with orders 3 and 1; the first place decides, so the answer
        // is 3. m2 does not name X at all and gets 0.
        QCOMPARE(data.GetMeditation(QStringLiteral("m3"))->GetLargeCategoryOrder(QStringLiteral("L2")), 3);
        QCOMPARE(data.GetMeditation(QStringLiteral("m2"))->GetLargeCategoryOrder(QStringLiteral("X")), 0);
        QVERIFY(!data.GetMeditation(QStringLiteral("nope")));
        QVERIFY(!data.GetBackgroundById(QStringLiteral("nope")));
    }

    void sharedIdsAndChangedLists()
    {
        // Many categories with one id: one sorted list, the first record for each id.
        std::string text = R"({"Categories":[)";
        for (int i = 0; i < 2000; ++i)
            text += std::string(i ? "," : "") + R"({"id":"A","order":)" + std::to_string(i % 3) + "}";
        text += R"(],"Meditations":[{"id":"m","categories":["A"],"categoriesOrder":[2],"fileName":"first"},
            {"id":"m","categories":["A"],"categoriesOrder":[1],"fileName":"second"}]})";
        AppData data = *AppData::fromText(text);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("1999 categories repeat an id")));
        data.Process();
        // Both meditations keep their entry although they share an id. Ids cannot tell them apart,
        // so the next line looks at fileName: order 1 puts "second" in front, while a lookup by id
        // gives the first in the list.
        QCOMPARE(ids(data.GetMeditationsByCategory(data.Categories[0])), (QStringList{"m", "m"}));
        QCOMPARE(data.MeditationsByCategory.value(QStringLiteral("A")).first()->fileName, QStringLiteral("second"));
        QCOMPARE(data.GetMeditation(QStringLiteral("m"))->fileName, QStringLiteral("first"));
        QCOMPARE(data.GetCategoryById(QStringLiteral("A")), &data.Categories[0]);
        QCOMPARE(data.GetCategoryById(QStringLiteral("A"))->order, 0);

        // A list changed after the index was built is found as it is now.
        data.Meditations.erase(data.Meditations.begin());
        // Erasing moved the remaining record to the front, so a position stored when the index was
        // built is wrong, and pointers taken into the vector before it no longer hold.
        QCOMPARE(data.GetMeditation(QStringLiteral("m"))->fileName, QStringLiteral("second"));
        Meditation added;
        added.id = QStringLiteral("new");
        data.Meditations.push_back(added);
        QVERIFY(data.GetMeditation(QStringLiteral("new")));
        // The list keeps its length here, so comparing sizes would not reveal the change: the old
        // id must stop matching and the new one must be found.
        data.Meditations.front().id = QStringLiteral("renamed");
        QVERIFY(!data.GetMeditation(QStringLiteral("m")));
        QVERIFY(data.GetMeditation(QStringLiteral("renamed")));
    }

    void repeatedCategoryIdsAreOneCategory()
    {
        // A category or large category listed again is the same one: its first record,
        // one entry in the list the home rows and tiles are made from, one indexed list.
        json doc = {{"Categories", {{{"id", "A"}, {"order", 5}, {"showOnHome", true}}}},
                    {"LargeCategories", json::array()},
                    {"Meditations",
                     {{{"id", "m1"},
                       {"categories", {"A", "B", "A", "A"}},
                       {"categoriesOrder", {7, 2, -100, 9}},
                       {"largeCategory", "L"}},
                      {{"id", "m2"},
                       {"categories", {"A"}},
                       {"categoriesOrder", {1}},
                       {"largeCategory", "L"},
                       {"largeCategoryOrder", -1}},
                      {{"id", "m3"}, {"categories", {"B", "A"}}, {"categoriesOrder", {0, 3}}}}}};
        // The repeats differ from the first record in order and showOnHome, and their orders run
        // from 0 down to -999. If one of them were used, A would move ahead of B, which has 1.
        for (int i = 0; i < 1000; ++i)
            doc["Categories"].push_back({{"id", "A"}, {"order", -i}, {"showOnHome", false}});
        doc["Categories"].push_back({{"id", "B"}, {"order", 1}});
        for (int i = 0; i < 500; ++i)
            doc["LargeCategories"].push_back(
                {{"id", "L"}, {"order", i}, {"fileName", "tile" + std::to_string(i) + ".jpg"}});
        AppData data = *AppData::fromText(doc.dump());
        // Given as plain text, the message must match in full, count included. The first A stands
        // before 1000 repeats; of the 500 records of L the first is kept, which leaves 499.
        QTest::ignoreMessage(
            QtCriticalMsg,
            "[Catalogue] 1000 categories repeat an id listed before them; the first record of each id is used");
        QTest::ignoreMessage(
            QtCriticalMsg,
            "[Catalogue] 499 large categories repeat an id listed before them; the first record of each id is used");
        data.Process();

        QCOMPARE(data.Categories.size(), std::size_t(2));
        QCOMPARE(data.Categories[0].id, QStringLiteral("B"));
        QCOMPARE(data.Categories[1].id, QStringLiteral("A"));
        QCOMPARE(data.Categories[1].order, 5);
        QVERIFY(data.Categories[1].showOnHome);
        // The pointer leads to the record's place after merging and sorting, not the one it had in
        // the text.
        QCOMPARE(data.GetCategoryById(QStringLiteral("A")), &data.Categories[1]);
        QCOMPARE(data.LargeCategories.size(), std::size_t(1));
        QCOMPARE(data.LargeCategories[0].fileName, QStringLiteral("tile0.jpg"));

        // Each repeat of an id in a meditation's own list sorts by the order of its first place.
        QCOMPARE(ids(data.GetMeditationsByCategory(data.Categories[1])), (QStringList{"m2", "m3", "m1", "m1", "m1"}));
        // In the list above, m2 has 1, m3 has 3 and m1 has 7 three times, its -100 and 9 being
        // passed over. For B, m3 has 0 and m1 has 2.
        QCOMPARE(ids(data.GetMeditationsByCategory(data.Categories[0])), (QStringList{"m3", "m1"}));
        // m2 has -1; m1 gives no largeCategoryOrder and counts as 0.
        QCOMPARE(ids(data.GetMeditationsByLargeCategory(data.LargeCategories[0])), (QStringList{"m2", "m1"}));
        QCOMPARE(data.MeditationsByCategory.size(), 2);
        QCOMPARE(data.MeditationsByLargeCategory.size(), 1);
    }

    void equalOrdersKeepCatalogueOrder()
    {
        AppData data = AppData::fromJson(json::parse(R"({"Categories":[{"id":"A"}],"Meditations":[
            {"id":"x","categories":["A"],"categoriesOrder":[1]},{"id":"y","categories":["A"],"categoriesOrder":[0]},
            {"id":"z","categories":["A"],"categoriesOrder":[1]},{"id":"w","categories":["A"],"categoriesOrder":[1]}]})"));
        data.Process();
        // Only y has 0. The three with 1 must stay in catalogue order, which calls for a stable
        // sort; std::sort gives no such promise.
        QCOMPARE(ids(data.MeditationsByCategory.value(QStringLiteral("A"))), (QStringList{"y", "x", "z", "w"}));
    }

    void shortOrderListCountsAsZeroAndLogsOnce()
    {
        AppData data = AppData::fromJson(json::parse(R"({"Categories":[{"id":"A"},{"id":"B"},{"id":"C"}],"Meditations":[
            {"id":"short","categories":["A","B","C"],"categoriesOrder":[5]},
            {"id":"other","categories":["B","C"],"categoriesOrder":[1,-1]}]})"));
        CriticalCounter errors;
        data.Process();
        // Two orders are missing, for B and C, yet there is one message for the meditation, not
        // one for each gap.
        QCOMPARE(errors.count(QStringLiteral("category orders")), 1);
        QCOMPARE(errors.count(QStringLiteral("Meditation \"short\" has 1 category orders for 3")), 1);
        // The missing orders count as 0. For B, "short" has 0 against 1, and for C 0 against -1,
        // so the two lists come out in opposite order.
        QCOMPARE(ids(data.MeditationsByCategory.value(QStringLiteral("B"))), (QStringList{"short", "other"}));
        QCOMPARE(ids(data.MeditationsByCategory.value(QStringLiteral("C"))), (QStringList{"other", "short"}));
    }

    void processOfEmptyDocument()
    {
        AppData data = AppData::fromJson(json::parse("{ }"));
        data.Process();
        QVERIFY(data.Meditations.empty());
        QVERIFY(data.LocalizationData.isEmpty());
    }

    void newMeditations()
    {
        const qint64 now = 1700000000;
        AppData data;
        // The ages lie on, just below and just above the limit. The expected 1209599 is
        // NEW_MEDITATION_SECONDS - 1, so the limit is 1209600 seconds, or 14 days.
        for (qint64 age : {0LL, AppData::NEW_MEDITATION_SECONDS - 1, AppData::NEW_MEDITATION_SECONDS,
                           AppData::NEW_MEDITATION_SECONDS + 1, -100LL}) {
            Meditation m;
            m.id = QString::number(age);
            m.addedTimestamp = now - age;
            data.Meditations.push_back(m);
        }
        // An age equal to the limit is already too old. A timestamp ahead of now gives a negative
        // age and counts as new, and the result keeps catalogue order, not the order of age.
        QCOMPARE(ids(data.GetNewMeditations(now)), (QStringList{"0", "1209599", "-100"}));
    }

    void trackContract()
    {
        auto host = std::make_shared<FakeHost>();
        AppData data = AppData::fromJson(json::parse(R"({"Meditations":[
            {"id":"guided","fileName":"g","categories":[]},{"id":"music","fileName":"rain","categories":["MUSIC"]},
            {"id":"rain","fileName":"r","categories":[]}],"Backgrounds":[{"id":"rain","fileName":"rain"}]})"));
        data.AttachHost(host);
        // Set after AttachHost and still seen by the records, since they ask this same host
        // object.
        host->backgroundIds = {QStringLiteral("rain")};

        Meditation &guided = data.Meditations[0];
        QCOMPARE(guided.CachedAudioPath(), QStringLiteral("/data/meditations/audio/g.mp3"));
        QCOMPARE(awaitNow(guided.GetAudioUrl()), QStringLiteral("https://server/signed.mp3?id=guided"));
        QCOMPARE(host->urlRequests, 1);
        QCOMPARE(awaitNow(data.Meditations[1].GetAudioUrl()),
                 QStringLiteral("https://c.test/quietfern-audio/backgrounds/rain.mp3"));
        // Still 1: the unguided meditation takes the public address of the background track's file
        // and asks the server nothing.
        QCOMPARE(host->urlRequests, 1);

        QVERIFY(!guided.ShouldCache());
        // Toggling returns the new state, so a true is followed by a false. The empty kept list at
        // the end shows that the change went through the host.
        QVERIFY(guided.ToggleCacheState());
        QVERIFY(guided.ShouldCache());
        QVERIFY(!guided.ToggleCacheState());
        QVERIFY(host->kept.isEmpty());
        // An id shared with a background track always counts as kept.
        QVERIFY(data.Meditations[2].ShouldCache());

        Background &bg = data.Backgrounds[0];
        QVERIFY(bg.ShouldCache());
        // Toggling a background track reports true again, since the host counts its id as kept
        // whatever the kept list says.
        QVERIFY(bg.ToggleCacheState());
        QVERIFY(bg.ShouldCache());
        QCOMPARE(awaitNow(bg.GetAudioUrl()), bg.AudioUrl());

        Meditation alone; // no host: no addresses, never kept
        alone.id = QStringLiteral("x");
        alone.fileName = QStringLiteral("x");
        QCOMPARE(alone.CachedAudioPath(), QString());
        QCOMPARE(awaitNow(alone.GetAudioUrl()), QString());
        QVERIFY(!alone.ToggleCacheState());
    }
};

QTEST_GUILESS_MAIN(TestCatalogueRecords)
#include "tst_catalogue_records.moc"
