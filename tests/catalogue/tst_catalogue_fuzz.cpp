// Seeded mutation of stored catalogue files and of patches, built with the
// address and undefined-behaviour sanitizers. Besides "no report", each run checks
// what must hold for any input: the direct reader and the general tree give the
// same records, a stored file reads back as it was written, and a patched result
// stays within its bounds. DZ_FUZZ_RUNS and DZ_FUZZ_SEED run it longer or elsewhere.
#include "catalogue/model/AppData.h"
#include "catalogue/model/AppDataContainer.h"
#include "catalogue/model/CataloguePatcher.h"
#include "protocol/JsonRead.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTest>
#include <random>
#include <simdjson.h>

using namespace dz;
using nlohmann::json;

namespace {

std::vector<std::string> corpus(const QString &folder)
{
    std::vector<std::string> entries;
    const QDir dir(QStringLiteral(DZ_FUZZ_CORPUS) + QLatin1Char('/') + folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            entries.push_back(file.readAll().toStdString());
    }
    return entries;
}

int setting(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// Byte-level changes with a bias towards what JSON readers get wrong: brackets,
// quotes, escapes, numbers at the edges, cut and repeated pieces.
class Mutator {
public:
    explicit Mutator(unsigned seed) : m_random(seed) { }

    std::string mutate(std::string text, const std::vector<std::string> &others)
    {
        const int steps = 1 + pick(4);
        for (int i = 0; i < steps; ++i)
            step(text, others);
        if (text.size() > 200000)
            text.resize(200000);
        return text;
    }

private:
    std::size_t pick(std::size_t n) { return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random) : 0; }

    void step(std::string &text, const std::vector<std::string> &others)
    {
        static const char *const tokens[] = {"[",
                                             "]",
                                             "{",
                                             "}",
                                             "\"",
                                             "\\",
                                             "\\u",
                                             "\\ud800",
                                             ",",
                                             ":",
                                             "null",
                                             "true",
                                             "-0",
                                             "1e309",
                                             "18446744073709551616",
                                             "-9223372036854775809",
                                             "0.5",
                                             "\"id\":",
                                             "\"json\":",
                                             "\"op\":\"move\"",
                                             "\"from\":\"/\"",
                                             "\"path\":\"/-\"",
                                             "\xff",
                                             "\xc3",
                                             "\x00",
                                             "/0",
                                             "~1",
                                             "~"};
        const std::size_t at = pick(text.size() + 1);
        switch (pick(9)) {
        case 0:
            if (!text.empty())
                text[pick(text.size())] = char(pick(256));
            break;
        case 1:
            text.insert(at, tokens[pick(std::size(tokens))]);
            break;
        case 2:
            text.erase(at, pick(32));
            break;
        case 3: {
            const std::size_t length = pick(64);
            text.insert(at, text.substr(at, length));
            break;
        }
        case 4: {
            // A run of brackets, now and then far deeper than any reader recurses safely.
            const std::size_t depth = pick(10) == 0 ? 60000 + pick(10000) : pick(400);
            const bool object = pick(2);
            std::string open, close;
            for (std::size_t d = 0; d < depth; ++d) {
                open += object ? "{\"a\":" : "[";
                close += object ? "}" : "]";
            }
            text.insert(at, open + close);
            break;
        }
        case 5:
            text.resize(at);
            break;
        case 6:
            if (!others.empty()) {
                const std::string &other = others[pick(others.size())];
                const std::size_t from = pick(other.size() + 1);
                text.insert(at, other.substr(from, pick(256)));
            }
            break;
        case 7: {
            // One piece (a record, an id) listed again hundreds of times.
            const std::string piece = text.substr(at, 1 + pick(48));
            const std::size_t times = 1 + pick(800);
            std::string repeated;
            for (std::size_t i = 0; i < times && repeated.size() < 150000; ++i)
                repeated += piece;
            text.insert(at, repeated);
            break;
        }
        default: {
            static const char *const quoted[] = {"\"A\"", "\"/Categories\"", "\"/Meditations/0\"", "\"\"", "[]", "{}"};
            text.insert(at, quoted[pick(std::size(quoted))]);
            break;
        }
        }
    }

    std::mt19937 m_random;
};

template<typename T>
bool distinctIds(const std::vector<T> &list)
{
    QSet<QString> ids;
    for (const T &record : list)
        ids.insert(record.id);
    return std::size_t(ids.size()) == list.size();
}

qsizetype entries(const QHash<QString, QList<Meditation *>> &index)
{
    qsizetype n = 0;
    for (const QList<Meditation *> &list : index)
        n += list.size();
    return n;
}

QByteArray shown(const std::string &text)
{
    return QByteArray::fromStdString(text.substr(0, 300)).toPercentEncoding(" {}[]\":,/");
}

} // namespace

class TestCatalogueFuzz : public QObject {
    Q_OBJECT
private slots:
    void storedCatalogueReader()
    {
        const std::vector<std::string> seeds = corpus(QStringLiteral("stored"));
        QVERIFY(!seeds.empty());
        Mutator mutator(unsigned(setting("DZ_FUZZ_SEED", 1)));
        const int runs = setting("DZ_FUZZ_RUNS", 4000);
        for (int run = 0; run < runs; ++run) {
            const std::string input = mutator.mutate(seeds[std::size_t(run) % seeds.size()], seeds);
            // One parser for the file and its text, as the catalogue manager reads them.
            simdjson::dom::parser parser;
            const StoredContainerRead read = AppDataContainer::ReadStoredText(input, &parser);
            // The general reader reads the same file.
            const std::optional<json> outer = jsonread::parse(input);
            const bool generalValid =
                outer && (outer->is_null() || (outer->is_object() && AppDataContainer::JsonFieldIsText(*outer)));
            QVERIFY2(read.valid == generalValid, shown(input));
            // Read in the file's own buffer, as at start, the file gives the same.
            std::string owned;
            owned.reserve(input.size() + simdjson::SIMDJSON_PADDING);
            owned.assign(input);
            const StoredContainerRead inPlace = AppDataContainer::ReadStoredText(std::move(owned), &parser);
            QVERIFY2(inPlace.valid == read.valid && bool(inPlace.container) == bool(read.container), shown(input));
            if (!read.valid || !read.container)
                continue;
            const AppDataContainer general = AppDataContainer::fromJson(*outer);
            QVERIFY2(general.id == read.container->id && general.version == read.container->version &&
                         general.json == read.container->json,
                     shown(input));
            QVERIFY2(inPlace.container->id == general.id && inPlace.container->version == general.version &&
                         inPlace.container->json == general.json,
                     shown(input));
            // Written and read again, the container is the same (its text too, when that is
            // JSON: a text that is not UTF-8 is written with replacement characters).
            const StoredContainerRead again =
                AppDataContainer::ReadStoredText(AppDataContainer::StoredText(read.container));
            QVERIFY2(again.valid && again.container, shown(input));
            QVERIFY2(again.container->id == read.container->id && again.container->version == read.container->version,
                     shown(input));
            if (!read.container->json)
                continue;
            const std::string &text = *read.container->json;
            std::optional<AppData> direct = AppData::fromText(text, &parser);
            const std::optional<json> tree = jsonread::parse(text);
            if (tree)
                QVERIFY2(again.container->json == read.container->json, shown(input));
            QVERIFY2(direct.has_value() == (tree && tree->is_object()), shown(text));
            if (!direct)
                continue;
            QVERIFY2(direct->toJson().dump() == AppData::fromJson(*tree).toJson().dump(), shown(text));
            direct->Process();
            // Indexed, each id is one category and each meditation's entries are listed
            // once per entry: what is built stays as large as what was read.
            QVERIFY2(distinctIds(direct->Categories) && distinctIds(direct->LargeCategories), shown(text));
            qsizetype listed = 0, largeListed = 0;
            for (const Meditation &m : direct->Meditations) {
                listed += m.categories.size();
                largeListed += qsizetype(m.largeCategory.has_value()) + qsizetype(m.secondLargeCategory.has_value());
            }
            QVERIFY2(entries(direct->MeditationsByCategory) == listed, shown(text));
            QVERIFY2(entries(direct->MeditationsByLargeCategory) == largeListed, shown(text));
        }
    }

    void patchApplication()
    {
        const std::vector<std::string> seeds = corpus(QStringLiteral("patch"));
        QVERIFY(!seeds.empty());
        const std::vector<std::string> stored = corpus(QStringLiteral("stored"));
        const std::string base = *AppDataContainer::ReadStoredText(stored.front()).container->json;
        const json catalogue = json::parse(base);
        Mutator mutator(unsigned(setting("DZ_FUZZ_SEED", 1)) + 1);
        const int runs = setting("DZ_FUZZ_RUNS", 4000);
        // A small bound: doubling copies reach it in a few steps.
        constexpr std::size_t bound = 256 * 1024;
        for (int run = 0; run < runs; ++run) {
            const std::string input = mutator.mutate(seeds[std::size_t(run) % seeds.size()], seeds);
            CataloguePatcher patcher(catalogue, base.size(), bound);
            if (patcher.apply(input))
                continue;
            QVERIFY2(patcher.textBytes() <= bound, shown(input));
            const CataloguePatcher::Measure measured = CataloguePatcher::measure(patcher.tree());
            QVERIFY2(measured.depth <= jsonread::MAX_DEPTH, shown(input));
            const CataloguePatcher::Written written = patcher.write();
            if (!written.text)
                continue;
            QVERIFY2(written.text->size() <= bound, shown(input));
            const std::optional<json> back = jsonread::parse(*written.text);
            QVERIFY2(back && *back == patcher.tree(), shown(input));
            QVERIFY2(AppData::fromText(*written.text).has_value(), shown(input));
        }
    }
};

QTEST_GUILESS_MAIN(TestCatalogueFuzz)
#include "tst_catalogue_fuzz.moc"
