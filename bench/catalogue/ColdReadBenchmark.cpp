// Cold read of the stored catalogue, as at every start: the stored container file
// -> the catalogue text -> records straight from the text -> Process(). Beside it,
// in the same run, the anchors: a bare nlohmann parse and a simdjson DOM parse of
// the same text, and the former read through a general nlohmann tree. A second
// part reads a catalogue whose categories all share one id.
#include "GeneratedCatalogue.h"

#include "catalogue/model/AppData.h"
#include "catalogue/model/AppDataContainer.h"
#include "platform/DataDirectory.h"
#include "protocol/JsonRead.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <simdjson.h>
#include <vector>

namespace {
double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

std::string sharedIdCatalogue(int categories, int meditations)
{
    nlohmann::json doc = {{"Categories", nlohmann::json::array()}, {"Meditations", nlohmann::json::array()}};
    for (int i = 0; i < categories; ++i)
        doc["Categories"].push_back({{"id", "SAME"}, {"order", i % 7}});
    for (int i = 0; i < meditations; ++i)
        doc["Meditations"].push_back({{"id", "m" + std::to_string(i)}, {"categories", {"SAME"}},
                                      {"categoriesOrder", {(i * 7919) % 1000}}, {"fileName", "f"}});
    return doc.dump();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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

    std::vector<double> readFile, envelope, records, process, total, viaTree, bareNlohmann, simdDom;
    std::size_t count = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer all;
        all.start();
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = *dir.readBytes(QStringLiteral("appdata.json"));
        readFile.push_back(msSince(t));

        t.restart();
        simdjson::dom::parser parser;   // one for the file and the text, as the catalogue manager reads them
        dz::AppDataContainer container =
            *dz::AppDataContainer::ReadStoredText(std::string_view(bytes.constData(), std::size_t(bytes.size())), &parser)
                 .container;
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
    if (coldOnly) {
        std::printf("  cold read, in all          %8.1f ms\n", medianMs(total));
        return 0;
    }
    const double cold = medianMs(total);
    std::printf("  read stored file           %8.1f ms\n", medianMs(readFile));
    std::printf("  envelope read              %8.1f ms\n", medianMs(envelope));
    std::printf("  text -> records (simdjson) %8.1f ms\n", medianMs(records));
    std::printf("  Process()                  %8.1f ms\n", medianMs(process));
    std::printf("  cold read, in all          %8.1f ms\n", cold);
    std::printf("  former read via nlohmann   %8.1f ms  (tree, records, free, Process; not counted)\n", medianMs(viaTree));
    std::printf("  anchor: nlohmann parse     %8.1f ms  -> cold read %.2fx\n", medianMs(bareNlohmann),
                cold / medianMs(bareNlohmann));
    std::printf("  anchor: simdjson DOM parse %8.1f ms  -> cold read %.2fx\n", medianMs(simdDom), cold / medianMs(simdDom));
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
        std::printf("  %5d categories sharing one id, 10000 meditations: read, indexed, every category looked up %.1f ms\n",
                    categories, msSince(t));
    }
    return 0;
}
