// Cold read of the stored catalogue, as at every start: the stored container file
// -> the catalogue text -> records straight from the text -> Process(). The anchor
// is the floor the stored form sets: two simdjson parses, the file (whose "json"
// member holds the catalogue as an escaped string) and then the text it holds,
// nothing else. Each is measured once in a fresh process, as at a real start (a
// process that has just freed a catalogue pays the allocator's clean-up in its
// next read), the two run in turn and the ratio is taken pair by pair. Then, in
// one process, the read step by step beside a simdjson parse of the text alone, a
// bare nlohmann parse and the former read through a general nlohmann tree; last,
// a catalogue whose categories all share one id.
#include "GeneratedCatalogue.h"

#include "catalogue/model/AppData.h"
#include "catalogue/model/AppDataContainer.h"
#include "platform/storage/DataDirectory.h"
#include "protocol/JsonRead.h"

#include <QCoreApplication>
#include <QProcess>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <simdjson.h>
#include <sys/resource.h>
#include <vector>

namespace {
double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_minflt + usage.ru_majflt);
}

// Wall time and the reading thread's CPU time, its page faults included: on a
// shared machine the CPU time leaves out the time the thread waited for a processor.
// The page faults are counted too: each first touch of a page is one, and under load
// each costs more.
struct Times {
    double wall = -1;
    double cpu = -1;
    double faults = -1;
};

class Stopwatch {
public:
    Stopwatch() : m_cpu(threadCpuMs()), m_faults(threadPageFaults()) { m_wall.start(); }
    Times elapsed() const { return {msSince(m_wall), threadCpuMs() - m_cpu, threadPageFaults() - m_faults}; }

private:
    QElapsedTimer m_wall;
    double m_cpu;
    double m_faults;
};

std::string sharedIdCatalogue(int categories, int meditations)
{
    nlohmann::json doc = {{"Categories", nlohmann::json::array()}, {"Meditations", nlohmann::json::array()}};
    for (int i = 0; i < categories; ++i)
        doc["Categories"].push_back({{"id", "SAME"}, {"order", i % 7}});
    for (int i = 0; i < meditations; ++i)
        doc["Meditations"].push_back({{"id", "m" + std::to_string(i)},
                                      {"categories", {"SAME"}},
                                      {"categoriesOrder", {(i * 7919) % 1000}},
                                      {"fileName", "f"}});
    return doc.dump();
}
// The read the catalogue manager makes at start, from the file to the indexed records.
// The records are handed out, so that freeing them is not timed.
Times coldRead(const dz::DataDirectory &dir, std::optional<dz::AppData> &data)
{
    const Stopwatch t;
    std::string bytes = *dir.readBytesWithRoom(QStringLiteral("appdata.json"), simdjson::SIMDJSON_PADDING);
    simdjson::dom::parser parser;
    dz::StoredContainerRead stored = dz::AppDataContainer::ReadStoredText(std::move(bytes), &parser);
    data = dz::AppData::fromText(*stored.container->json, &parser);
    data->Process();
    return t.elapsed();
}

// The cold read's steps in a fresh process, each as wall milliseconds and page faults:
// the file, the envelope, the records, Process().
void coldSteps(const dz::DataDirectory &dir)
{
    Stopwatch t;
    std::string bytes = *dir.readBytesWithRoom(QStringLiteral("appdata.json"), simdjson::SIMDJSON_PADDING);
    const Times file = t.elapsed();
    t = Stopwatch();
    simdjson::dom::parser parser;
    dz::StoredContainerRead stored = dz::AppDataContainer::ReadStoredText(std::move(bytes), &parser);
    const Times envelope = t.elapsed();
    t = Stopwatch();
    std::optional<dz::AppData> data = dz::AppData::fromText(*stored.container->json, &parser);
    const Times records = t.elapsed();
    t = Stopwatch();
    data->Process();
    const Times process = t.elapsed();
    for (const Times &step : {file, envelope, records, process})
        std::printf("%.3f %.0f  ", step.wall, step.faults);
    std::printf("\n");
}

// The floor: the file read and parsed, its catalogue string copied out with the
// padding simdjson reads past the end, that text parsed; one parser, as above.
Times twoParses(const dz::DataDirectory &dir)
{
    const Stopwatch t;
    const QByteArray bytes = *dir.readBytes(QStringLiteral("appdata.json"));
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    std::string_view inner;
    if (parser.parse(bytes.constData(), std::size_t(bytes.size())).get(root) != simdjson::SUCCESS ||
        root["json"].get(inner) != simdjson::SUCCESS)
        return {};
    const simdjson::padded_string copy(inner);
    simdjson::dom::element catalogue;
    if (parser.parse(copy).get(catalogue) != simdjson::SUCCESS)
        return {};
    return t.elapsed();
}

// One measure in a child process: "once cold|floor DIR" prints its wall and CPU milliseconds
// and its page faults.
Times inFreshProcess(const QString &kind, const QString &dir)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("once"), kind, dir});
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return {};
    const QList<QByteArray> figures = child.readAllStandardOutput().simplified().split(' ');
    if (figures.size() != 3)
        return {};
    return {figures[0].toDouble(), figures[1].toDouble(), figures[2].toDouble()};
}

double minOf(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::string_view(argv[1]) == "once") {
        const dz::DataDirectory dir(QString::fromLocal8Bit(argv[3]));
        if (std::string_view(argv[2]) == "steps") {
            coldSteps(dir);
            std::fflush(stdout);
            std::_Exit(0);
        }
        std::optional<dz::AppData> data;
        const Times ms = std::string_view(argv[2]) == "cold" ? coldRead(dir, data) : twoParses(dir);
        std::printf("%.3f %.3f %.0f\n", ms.wall, ms.cpu, ms.faults);
        std::fflush(stdout);
        // Nothing is freed: the process ends here.
        std::_Exit(ms.wall < 0 ? 1 : 0);
    }
    // "store DIR [MEDITATIONS]": only writes the stored file, for "once" under a profiler.
    if (argc >= 3 && std::string_view(argv[1]) == "store") {
        const int n = argc > 3 ? std::atoi(argv[3]) : 10000;
        const std::string text = dz::bench::generateCatalogue(n).dump();
        const std::string stored =
            dz::AppDataContainer::StoredText(dz::AppDataContainer{QStringLiteral("bench"), QStringLiteral("1"), text});
        dz::DataDirectory(QString::fromLocal8Bit(argv[2]))
            .writeBytes(QStringLiteral("appdata.json"), QByteArray(stored.data(), qsizetype(stored.size())));
        return 0;
    }
    const int meditations = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    // "cold-only": no anchors and no former read, for a profiler.
    const bool coldOnly = argc > 3 && std::string_view(argv[3]) == "cold-only";

    const std::string text = dz::bench::generateCatalogue(meditations).dump();
    QTemporaryDir temp;
    dz::DataDirectory dir(temp.path());
    const std::string stored =
        dz::AppDataContainer::StoredText(dz::AppDataContainer{QStringLiteral("bench"), QStringLiteral("1"), text});
    dir.writeBytes(QStringLiteral("appdata.json"), QByteArray(stored.data(), qsizetype(stored.size())));
    std::printf("catalogue: %d meditations, text %.2f MB, stored file %.2f MB, %d rounds (median)\n", meditations,
                double(text.size()) / 1e6, double(stored.size()) / 1e6, rounds);

    if (!coldOnly) {
        std::vector<double> cold, floor, ratios, coldCpu, floorCpu, cpuRatios, coldFaults, floorFaults;
        for (int r = 0; r < rounds; ++r) {
            // Each pair in turn starts with the other, so that neither always follows the other.
            const bool coldFirst = r % 2 == 0;
            const Times first = inFreshProcess(QLatin1String(coldFirst ? "cold" : "floor"), temp.path());
            const Times second = inFreshProcess(QLatin1String(coldFirst ? "floor" : "cold"), temp.path());
            if (first.wall < 0 || second.wall < 0)
                return 1;
            const Times &c = coldFirst ? first : second;
            const Times &f = coldFirst ? second : first;
            cold.push_back(c.wall);
            floor.push_back(f.wall);
            ratios.push_back(c.wall / f.wall);
            coldCpu.push_back(c.cpu);
            floorCpu.push_back(f.cpu);
            cpuRatios.push_back(c.cpu / f.cpu);
            coldFaults.push_back(c.faults);
            floorFaults.push_back(f.faults);
        }
        using dz::bench::medianMs;
        std::printf("  fresh processes, %d pairs (wall time; CPU time of the reading thread):\n", rounds);
        std::printf("  cold read                  %8.1f ms median   CPU %5.1f ms   %5.0f page faults\n", medianMs(cold),
                    medianMs(coldCpu), medianMs(coldFaults));
        std::printf(
            "  anchor: two simdjson parses %7.1f ms median   CPU %5.1f ms   %5.0f page faults  (the file, then the"
            " catalogue text it holds)\n",
            medianMs(floor), medianMs(floorCpu), medianMs(floorFaults));
        std::printf(
            "  cold read / two parses     ratio %.2f min, %.2f median (pair by pair)   CPU %.2f min, %.2f median\n",
            minOf(ratios), medianMs(ratios), minOf(cpuRatios), medianMs(cpuRatios));
        std::printf("  one process, %d rounds, step by step:\n", rounds);
    }

    std::vector<double> readFile, envelope, records, process, total, viaTree, bareNlohmann, simdDom;
    std::size_t count = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer all;
        all.start();
        QElapsedTimer t;
        t.start();
        std::string bytes = *dir.readBytesWithRoom(QStringLiteral("appdata.json"), simdjson::SIMDJSON_PADDING);
        readFile.push_back(msSince(t));

        t.restart();
        simdjson::dom::parser parser; // one for the file and the text, as the catalogue manager reads them
        dz::AppDataContainer container = *dz::AppDataContainer::ReadStoredText(std::move(bytes), &parser).container;
        envelope.push_back(msSince(t));

        t.restart();
        std::optional<dz::AppData> data = dz::AppData::fromText(*container.json, &parser);
        records.push_back(msSince(t));

        t.restart();
        data->Process();
        process.push_back(msSince(t));
        total.push_back(msSince(all));
        count = data->Meditations.size() + std::size_t(data->LocalizationData.size());
        data.reset();
        if (coldOnly)
            continue;

        // The former read: a general tree, then records from it, then the tree freed.
        t.restart();
        {
            std::optional<nlohmann::json> tree = dz::jsonread::parse(*container.json);
            dz::AppData fromTree = dz::AppData::fromJson(*tree);
            tree.reset();
            fromTree.Process();
        }
        viaTree.push_back(msSince(t));

        t.restart();
        {
            const nlohmann::json bareTree = nlohmann::json::parse(text);
            bareNlohmann.push_back(msSince(t));
        }

        t.restart();
        {
            simdjson::dom::parser parser;
            simdjson::dom::element root;
            if (parser.parse(text).get(root) != simdjson::SUCCESS)
                return 1;
            simdDom.push_back(msSince(t));
        }
    }

    using dz::bench::medianMs;
    const double cold = medianMs(total);
    std::printf("  read stored file           %8.1f ms\n", medianMs(readFile));
    std::printf("  envelope read              %8.1f ms\n", medianMs(envelope));
    std::printf("  text -> records (simdjson) %8.1f ms\n", medianMs(records));
    std::printf("  Process()                  %8.1f ms\n", medianMs(process));
    std::printf("  cold read, in all          %8.1f ms\n", cold);
    if (coldOnly)
        return 0;
    std::printf(
        "  for scale: simdjson parse of the text alone %.1f ms (cold read %.2fx), nlohmann parse %.1f ms (%.2fx),"
        " former read via nlohmann %.1f ms\n",
        medianMs(simdDom), cold / medianMs(simdDom), medianMs(bareNlohmann), cold / medianMs(bareNlohmann),
        medianMs(viaTree));
    std::printf("  (%zu records and texts indexed)\n", count);

    // Categories sharing one id: the index and the sort stay near linear.
    for (const int categories : {2000, 20000}) {
        const std::string shared = sharedIdCatalogue(categories, 10000);
        QElapsedTimer t;
        t.start();
        std::optional<dz::AppData> data = dz::AppData::fromText(shared);
        data->Process();
        for (const dz::Category &c : data->Categories)
            (void)data->GetCategoryById(c.id);
        std::printf(
            "  %5d categories sharing one id, 10000 meditations: read, indexed, every category looked up %.1f ms\n",
            categories, msSince(t));
    }
    return 0;
}
