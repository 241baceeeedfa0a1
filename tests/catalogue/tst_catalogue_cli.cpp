/*
 * Runs the command-line program as a separate process against a catalogue file on disk and checks
 * its exit code and the JSON it prints. initTestCase writes one small catalogue into m_dir, which
 * the tests share except for the one on repeated categories. Each command is a new process, so a
 * keep mark passes from one call to the next only through that folder. Order therefore matters:
 * catalogue() expects no downloads yet, and Qt Test runs the slots as they are declared.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using nlohmann::json;

// The headless front end's catalogue commands on a stored catalogue, without network.
class TestCatalogueCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // The initial values mark a run that did not finish: -1 as exit code and a null output. A
    // finished run that prints no JSON leaves output discarded instead, which is how the failure
    // tests tell the two apart.
    struct Run {
        int exitCode = -1;
        json output;
    };

    Run cli(const QStringList &command) { return cli(m_dir.path(), command); }

    static Run cli(const QString &dataDir, const QStringList &command)
    {
        QProcess p;
        p.setProgram(qEnvironmentVariable("DZ_CLI"));
        p.setArguments(QStringList{QStringLiteral("--data-dir"), dataDir, QStringLiteral("--offline")} + command);
        p.start();
        Run r;
        // Also false when the program could not be started. Returning here destroys p, and
        // QProcess kills a child that is still running.
        if (!p.waitForFinished(60000))
            return r;
        r.exitCode = p.exitCode();
        const QByteArray out = p.readAllStandardOutput();
        // With exceptions turned off, empty or broken output becomes a discarded value rather than
        // a throw, so a failing command can still be examined.
        r.output = json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
        return r;
    }

    // Comparing JSON text keeps types apart and gives QCOMPARE something to print: the string v3
    // dumps with its quotes, so a bare number or word would not match it.
    static QString dump(const json &j) { return QString::fromStdString(j.dump()); }

    static QStringList strings(const json &list)
    {
        QStringList out;
        for (const json &s : list)
            out << QString::fromStdString(s.get<std::string>());
        return out;
    }

    // The pointer leads into list, so the Run that owns the JSON must outlive it. It is null when
    // no element has the id; callers check that before dereferencing.
    static const json *byId(const json &list, const char *id)
    {
        for (const json &e : list)
            if (e.value("id", std::string()) == id)
                return &e;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DZ_CLI"));
        QVERIFY(m_dir.isValid());
        // nlohmann turns a list of string-keyed pairs into an object and other lists into arrays,
        // hence three braces around a single record: array, record, first member. Key spellings
        // are mixed (Id and id) to exercise the lookup without regard to case. m2 has one order
        // for two categories. The timestamp of m1 lies far ahead of the clock, so it counts as new
        // whenever the test runs.
        const json doc = {
            {"MEDITATIONS",
             {{{"Id", "m1"},
               {"categories", {"A", "GHOST"}},
               {"categoriesOrder", {2, 0}},
               {"fileName", "calm"},
               {"background", "bg.jpg"},
               {"largeCategory", "L1"},
               {"secondLargeCategory", "L1"},
               {"minutes", 10},
               {"addedTimestamp", 32503680000LL}},
              {{"id", "m2"},
               {"categories", {"A", "MUSIC"}},
               {"categoriesOrder", {1}},
               {"fileName", "../evil"},
               {"background", "/etc/passwd"}}}},
            {"Categories", {{{"id", "A"}, {"order", 1}, {"showOnHome", true}}}},
            {"LargeCategories", {{{"id", "L1"}, {"fileName", "tile.png"}}}},
            {"Backgrounds", {{{"id", "rain"}, {"fileName", "rain"}}}},
            {"MusicCategories", {{{"id", "SLEEP"}}}},
            {"Localization",
             {{{"id", "MED_NAME_m1"}, {"english", "First"}}, {{"id", "MED_NAME_m1"}, {"english", "Second"}}}},
            {"Notifications", {{{"id", "n"}, {"description", "Breathe in"}}}}};
        // The catalogue is stored as text inside a string field of the container, not as a nested
        // object.
        const json container = {{"id", "doc"}, {"version", "v3"}, {"json", doc.dump()}};
        // The destructor of f flushes and closes the file when the method ends, before a test
        // starts the program.
        QFile f(m_dir.filePath(QStringLiteral("appdata.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(container.dump()));
    }

    void catalogue()
    {
        const Run r = cli({QStringLiteral("catalogue")});
        QCOMPARE(r.exitCode, 0);
        const json &out = r.output;
        QVERIFY(out.is_object());
        QCOMPARE(dump(out["version"]), dump("v3"));
        // Sorted by each meditation's own order for A: m2 has 1, m1 has 2.
        QCOMPARE(strings(out["categories"][0]["meditations"]), (QStringList{"m2", "m1"}));
        // No Localization record has this key, so the key itself is shown in brackets.
        QCOMPARE(dump(out["categories"][0]["title"]), dump("[CAT_A]"));
        // A category id that no Category has is indexed in catalogue order.
        QCOMPARE(strings(out["meditationsByCategory"]["GHOST"]), QStringList{"m1"});
        // Equal large categories: listed twice.
        QCOMPARE(strings(out["meditationsByLargeCategory"]["L1"]), (QStringList{"m1", "m1"}));
        const json *m1 = byId(out["meditations"], "m1");
        const json *m2 = byId(out["meditations"], "m2");
        QVERIFY(m1 && m2);
        QCOMPARE(dump((*m1)["title"]), dump("First"));
        QCOMPARE(dump((*m2)["title"]), dump("[MED_NAME_m2]"));
        QCOMPARE(dump((*m2)["unguided"]), dump(true));
        // Names that would leave the cache folder give no path at all.
        QVERIFY((*m2)["cachedImagePath"].is_null());
        QVERIFY((*m2)["cachedAudioPath"].is_null());
        // This one is built from the background field, /etc/passwd, while the two above come from
        // fileName, ../evil.
        QVERIFY((*m2)["cachedBackgroundImagePath"].is_null());
        QCOMPARE(dump((*m1)["cachedAudioPath"]),
                 dump((m_dir.path() + QStringLiteral("/meditations/audio/calm.mp3")).toStdString()));
        QCOMPARE(strings(out["new"]), QStringList{"m1"});
        QCOMPARE(strings(out["notifications"]), QStringList{"Breathe in"});
        QVERIFY(out["downloads"].empty());
    }

    void repeatedCategoryIdsAreOneCategory()
    {
        // A catalogue repeating a category record: one category with one list, so the
        // output grows with the catalogue, not with the repeats times the meditations.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        json doc = {{"Categories", json::array()}, {"LargeCategories", json::array()}, {"Meditations", json::array()}};
        // The first A differs from its 400 repeats in both order and showOnHome, so the checks
        // below show which record was used.
        doc["Categories"].push_back({{"id", "A"}, {"order", 3}, {"showOnHome", true}});
        for (int i = 0; i < 400; ++i)
            doc["Categories"].push_back({{"id", "A"}, {"order", -i}, {"showOnHome", false}});
        doc["Categories"].push_back({{"id", "B"}, {"order", 9}});
        for (int i = 0; i < 300; ++i)
            doc["LargeCategories"].push_back(
                {{"id", "L"}, {"order", i}, {"fileName", "tile" + std::to_string(i) + ".jpg"}});
        // Orders fall as i grows, m0 getting 200 and m199 getting 1, so the sorted list must start
        // with m199.
        for (int i = 0; i < 200; ++i)
            doc["Meditations"].push_back({{"id", "m" + std::to_string(i)},
                                          {"categories", {"A"}},
                                          {"categoriesOrder", {200 - i}},
                                          {"largeCategory", "L"},
                                          {"fileName", "f"}});
        QFile f(dir.filePath(QStringLiteral("appdata.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(json{{"id", "d"}, {"version", "1"}, {"json", doc.dump()}}.dump()));
        // Closed by hand because the program reads the file while f is still in scope; buffered
        // bytes might not be on disk yet.
        f.close();

        const Run r = cli(dir.path(), {QStringLiteral("catalogue")});
        QCOMPARE(r.exitCode, 0);
        const json &categories = r.output["categories"];
        QCOMPARE(int(categories.size()), 2);
        // The first record of the id is the category.
        QCOMPARE(dump(categories[0]["id"]), dump("A"));
        QCOMPARE(dump(categories[0]["order"]), dump(3));
        QCOMPARE(dump(categories[0]["showOnHome"]), dump(true));
        // One list of 200; a list for each of the 401 records of A would come to 80200 entries.
        QCOMPARE(int(categories[0]["meditations"].size()), 200);
        QCOMPARE(dump(categories[0]["meditations"][0]), dump("m199"));
        QCOMPARE(int(r.output["largeCategories"].size()), 1);
        QCOMPARE(dump(r.output["largeCategories"][0]["imageUrl"]).contains(QStringLiteral("tile0.jpg")), true);
        QCOMPARE(int(r.output["largeCategories"][0]["meditations"].size()), 200);
        QCOMPARE(int(r.output["meditationsByCategory"]["A"].size()), 200);
    }

    // Each row names a section of the printed catalogue and its exact keys. The keys must stand in
    // sorted order, since the test sorts what it finds before comparing; a new output field has to
    // be added at its sorted place.
    void fieldsOfEachSection_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("top level") << QString()
                                   << QStringList{"backgrounds",
                                                  "categories",
                                                  "downloads",
                                                  "largeCategories",
                                                  "meditations",
                                                  "meditationsByCategory",
                                                  "meditationsByLargeCategory",
                                                  "musicCategories",
                                                  "new",
                                                  "notifications",
                                                  "version"};
        QTest::newRow("categories") << QStringLiteral("categories")
                                    << QStringList{"id", "meditations", "order", "showOnHome", "title"};
        QTest::newRow("large categories")
            << QStringLiteral("largeCategories")
            << QStringList{"cachedImagePath", "id", "imageUrl", "meditations", "order", "title"};
        QTest::newRow("meditations") << QStringLiteral("meditations")
                                     << QStringList{"audioUrl",
                                                    "backgroundImageUrl",
                                                    "bannerUrl",
                                                    "cachedAudioPath",
                                                    "cachedBackgroundImagePath",
                                                    "cachedBannerPath",
                                                    "cachedImagePath",
                                                    "description",
                                                    "id",
                                                    "imageUrl",
                                                    "minutes",
                                                    "shouldCache",
                                                    "title",
                                                    "unguided"};
        QTest::newRow("backgrounds") << QStringLiteral("backgrounds")
                                     << QStringList{"audioUrl", "cachedAudioPath", "cachedImagePath",
                                                    "id",       "imageUrl",        "title"};
        QTest::newRow("music categories") << QStringLiteral("musicCategories") << QStringList{"id", "title"};
    }
    void fieldsOfEachSection()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, keys);
        const Run r = cli({QStringLiteral("catalogue")});
        QCOMPARE(r.exitCode, 0);
        // An empty section means the printed object itself. Otherwise the first record is looked
        // at, and the catalogue from initTestCase has at least one in every section listed, so
        // index 0 exists.
        const json &object = section.isEmpty() ? r.output : r.output[section.toStdString()][0];
        QVERIFY(object.is_object());
        QStringList found;
        for (auto it = object.begin(); it != object.end(); ++it)
            found << QString::fromStdString(it.key());
        found.sort();
        // Equality, not inclusion: an extra key fails as well as a missing one.
        QCOMPARE(found, keys);
    }

    void addressesFollowTheContentHost()
    {
        const Run r =
            cli({QStringLiteral("--content"), QStringLiteral("https://cdn.example.test"), QStringLiteral("catalogue")});
        QCOMPARE(r.exitCode, 0);
        const json *m1 = byId(r.output["meditations"], "m1");
        const json *tile = byId(r.output["largeCategories"], "L1");
        const json *rain = byId(r.output["backgrounds"], "rain");
        QVERIFY(m1 && tile && rain);
        // The fileName of a meditation or background gets .mp3 or .jpg added; the background field
        // and the fileName of a large category are used with the ending they already have.
        QCOMPARE(dump((*m1)["audioUrl"]), dump("https://cdn.example.test/quietfern-audio/meditations/calm.mp3"));
        QCOMPARE(dump((*m1)["backgroundImageUrl"]),
                 dump("https://cdn.example.test/quietfern-images/backgrounds/bg.jpg"));
        QCOMPARE(dump((*m1)["bannerUrl"]), dump("https://cdn.example.test/meditation-banners/calm.jpg"));
        QCOMPARE(dump((*tile)["imageUrl"]), dump("https://cdn.example.test/quietfern-images/categories/tile.png"));
        // Cached paths stay under the data folder whatever content host is given.
        QCOMPARE(dump((*tile)["cachedImagePath"]),
                 dump((m_dir.path() + QStringLiteral("/categories/images/tile.png")).toStdString()));
        QCOMPARE(dump((*rain)["imageUrl"]), dump("https://cdn.example.test/quietfern-images/music/rain.jpg"));
        QCOMPARE(dump((*rain)["audioUrl"]), dump("https://cdn.example.test/quietfern-audio/backgrounds/rain.mp3"));
        QCOMPARE(dump(r.output["musicCategories"][0]["title"]), dump("[CAT_MUSIC_SLEEP]"));
    }

    void keep()
    {
        // Without on or off the command toggles. m1 must not be kept at this point, and the second
        // toggle below leaves it that way again.
        Run r = cli({QStringLiteral("keep"), QStringLiteral("m1")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(dump(r.output), dump(json{{"id", "m1"}, {"keep", true}}));
        QCOMPARE(strings(cli({QStringLiteral("catalogue")}).output["downloads"]), QStringList{"m1"});
        r = cli({QStringLiteral("keep"), QStringLiteral("m1")});
        QCOMPARE(dump(r.output), dump(json{{"id", "m1"}, {"keep", false}}));
        // A background track is not a meditation: the id is unknown to the command.
        r = cli({QStringLiteral("keep"), QStringLiteral("rain")});
        QCOMPARE(r.exitCode, 1);
        // Nothing that parses as JSON was printed: a finished run with empty output ends up
        // discarded.
        QVERIFY(r.output.is_discarded());
    }

    // keep ID on|off sets the mark whatever it was, and prints the state it leaves.
    void keepOnOff_data()
    {
        // steps holds the argument of each call, an empty one meaning a plain keep that toggles;
        // states holds the printed values joined by commas. In the third row on gives true, the
        // toggle turns it to false, and off leaves it false.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("states");
        QTest::newRow("on twice") << QStringList{"on", "on"} << "true,true";
        QTest::newRow("off when not kept") << QStringList{"off"} << "false";
        QTest::newRow("on, toggle, off") << QStringList{"on", "", "off"} << "true,false,false";
        QTest::newRow("toggle, off, on") << QStringList{"", "off", "on"} << "true,false,true";
    }
    void keepOnOff()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, states);
        // Rows share one data folder, so each starts by clearing the mark the row before may have
        // left.
        cli({QStringLiteral("keep"), QStringLiteral("m1"), QStringLiteral("off")});
        QStringList seen;
        for (const QString &step : steps) {
            QStringList command{QStringLiteral("keep"), QStringLiteral("m1")};
            if (!step.isEmpty())
                command << step;
            const Run r = cli(command);
            QCOMPARE(r.exitCode, 0);
            seen << dump(r.output["keep"]);
        }
        QCOMPARE(seen.join(QLatin1Char(',')), states);
        const bool kept = seen.constLast() == QLatin1String("true");
        QCOMPARE(strings(cli({QStringLiteral("catalogue")}).output["downloads"]),
                 kept ? QStringList{"m1"} : QStringList{});
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("keep without id") << QStringList{QStringLiteral("keep")};
        QTest::newRow("keep unknown id") << QStringList{QStringLiteral("keep"), QStringLiteral("nope")};
        QTest::newRow("keep with a bad switch")
            << QStringList{QStringLiteral("keep"), QStringLiteral("m1"), QStringLiteral("yes")};
        QTest::newRow("catalogue with argument") << QStringList{QStringLiteral("catalogue"), QStringLiteral("x")};
    }
    void badUsage()
    {
        QFETCH(QStringList, command);
        const Run r = cli(command);
        // Greater than 0, not merely different from 0, so that the -1 of a run that never finished
        // does not pass as a refusal.
        QVERIFY(r.exitCode > 0);
        QVERIFY(r.output.is_discarded());
    }
};

// A QCoreApplication is enough here, with no display needed. The .moc file is included because the
// Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(TestCatalogueCli)
#include "tst_catalogue_cli.moc"
