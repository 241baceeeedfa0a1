// Cold read of the stored catalogue, as at every start: the stored container
// file -> the catalogue text -> records -> Process(), beside the bare JSON parse
// of the same text.
#include "GeneratedCatalogue.h"

#include "catalogue/model/AppData.h"
#include "catalogue/model/AppDataContainer.h"
#include "protocol/JsonRead.h"
#include "platform/DataDirectory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

namespace {
double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int meditations = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

    const std::string text = dz::bench::generateCatalogue(meditations).dump();
    QTemporaryDir temp;
    dz::DataDirectory dir(temp.path());
    const std::string stored =
        dz::AppDataContainer::StoredText(dz::AppDataContainer{QStringLiteral("bench"), QStringLiteral("1"), text});
    dir.writeBytes(QStringLiteral("appdata.json"), QByteArray(stored.data(), qsizetype(stored.size())));
    std::printf("catalogue: %d meditations, text %.2f MB, stored file %.2f MB, %d rounds (median)\n", meditations,
                double(text.size()) / 1e6, double(stored.size()) / 1e6, rounds);

    std::vector<double> readFile, envelope, generalEnvelope, parse, records, process, total, bare;
    std::size_t count = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer all;
        all.start();
        QElapsedTimer t;
        t.start();
        const QByteArray bytes = *dir.readBytes(QStringLiteral("appdata.json"));
        readFile.push_back(msSince(t));

        t.restart();
        dz::AppDataContainer container =
            *dz::AppDataContainer::ReadStoredText(std::string_view(bytes.constData(), std::size_t(bytes.size()))).container;
        envelope.push_back(msSince(t));

        t.restart();
        std::optional<nlohmann::json> tree = dz::jsonread::parse(*container.json);
        parse.push_back(msSince(t));

        t.restart();
        dz::AppData data = dz::AppData::fromJson(*tree);
        tree.reset();
        records.push_back(msSince(t));

        t.restart();
        data.Process();
        process.push_back(msSince(t));
        total.push_back(msSince(all));

        t.restart();
        {
            const auto outer = dz::jsonread::parse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
            volatile std::size_t n = dz::AppDataContainer::fromJson(*outer).json->size();
            (void)n;
        }
        generalEnvelope.push_back(msSince(t));
        count = data.Meditations.size() + std::size_t(data.LocalizationData.size());

        t.restart();
        {
            const nlohmann::json bareTree = nlohmann::json::parse(text);
            bare.push_back(msSince(t));
        }
    }

    using dz::bench::medianMs;
    std::printf("  read stored file        %8.1f ms\n", medianMs(readFile));
    std::printf("  envelope read           %8.1f ms  (general JSON reader: %.1f ms, not counted)\n", medianMs(envelope),
                medianMs(generalEnvelope));
    std::printf("  catalogue text parse    %8.1f ms\n", medianMs(parse));
    std::printf("  tree -> records, freed %8.1f ms\n", medianMs(records));
    std::printf("  Process()               %8.1f ms\n", medianMs(process));
    std::printf("  cold read, in all       %8.1f ms\n", medianMs(total));
    std::printf("  bare JSON parse of text %8.1f ms\n", medianMs(bare));
    std::printf("  (%zu records and texts indexed)\n", count);
    return 0;
}
