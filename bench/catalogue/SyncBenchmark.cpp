// Start-up synchronisation with a reply of 100 patches (each a replace and an
// add) on the generated catalogue: time from the reply's arrival to the stored,
// parsed and indexed catalogue, beside the bare parse + patch + dump.
#include "GeneratedCatalogue.h"

#include "catalogue/DataManager.h"
#include "catalogue/model/AppDataContainer.h"
#include "platform/storage/DataDirectory.h"
#include "platform/network/HttpClient.h"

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

// Answers at once: the ping succeeds and the catalogue request gets the patches.
class ImmediateHttp : public dz::IHttpClient {
public:
    QByteArray retrieveBody;
    // Started as the catalogue reply is made, so the work done before that request is not timed.
    QElapsedTimer replyArrived;

    // Nothing is awaited here, and a QCoro::Task runs eagerly, so the response is ready when
    // send() returns. This is what lets Initialize() finish without an event loop. Paths other
    // than /data/retrieve get status 200 and an empty body.
    QCoro::Task<dz::HttpResponse> send(dz::HttpRequest request) override
    {
        dz::HttpResponse response;
        response.completed = true;
        response.status = 200;
        if (request.url.path() == QLatin1String("/data/retrieve")) {
            response.body = retrieveBody;
            replyArrived.start();
        }
        co_return response;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int meditations = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int patchCount = argc > 2 ? std::atoi(argv[2]) : 100;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

    const nlohmann::json catalogue = dz::bench::generateCatalogue(meditations);
    const std::string text = catalogue.dump();
    const nlohmann::json patches = dz::bench::generatePatches(catalogue, patchCount);
    // The version has to be the one the last patch leads to: 100 patches starting from "1" end at
    // "101".
    const std::string reply = nlohmann::json{{"version", std::to_string(patchCount + 1)}, {"patches", patches}}.dump();
    // The "1" matches the fromVersion of the first patch.
    const std::string stored =
        dz::AppDataContainer::StoredText(dz::AppDataContainer{QStringLiteral("bench"), QStringLiteral("1"), text});
    std::printf("catalogue: %d meditations, text %.2f MB; reply: %d patches, %.1f kB; %d rounds (median)\n",
                meditations, double(text.size()) / 1e6, patchCount, double(reply.size()) / 1e3, rounds);

    std::vector<double> sync, bare;
    std::size_t resultCount = 0;
    for (int r = 0; r < rounds; ++r) {
        // Each round gets a new directory with the unpatched file, because a start-up stores its
        // result and the next round would otherwise begin with it.
        QTemporaryDir temp;
        dz::DataDirectory dir(temp.path());
        dir.writeBytes(QStringLiteral("appdata.json"), QByteArray(stored.data(), qsizetype(stored.size())));
        ImmediateHttp http;
        http.retrieveBody = QByteArray(reply.data(), qsizetype(reply.size()));
        dz::Platform platform;
        // The platform holds plain pointers, so dir and http are declared outside the manager's
        // scope and outlive it.
        platform.dataDir = &dir;
        platform.http = &http;
        platform.config.serverUrl = QStringLiteral("https://server.bench");
        {
            dz::DataManager manager(platform);
            QCoro::Task<bool> started = manager.Initialize();
            // No event loop runs in this program, so a start-up still waiting at this point would
            // never finish.
            if (!started.isReady() || !manager.Initialized()) {
                std::fprintf(stderr, "start-up did not finish at once\n");
                return 1;
            }
            sync.push_back(msSince(http.replyArrived));
            resultCount = manager.GetMeditations().size();
            // A start-up that kept the old catalogue would give a time for less work, so the
            // version reached is checked in each round.
            if (manager.CurrentVersion() != QString::number(patchCount + 1)) {
                std::fprintf(stderr, "the patches were not applied\n");
                return 1;
            }
        }

        // The manager's scope has closed, so its clean-up is not part of this figure.
        QElapsedTimer t;
        t.start();
        nlohmann::json tree = nlohmann::json::parse(text);
        for (const auto &p : nlohmann::json::parse(reply)["patches"])
            tree.patch_inplace(nlohmann::json::parse(p["patch"].get<std::string>()));
        // Storing the size in a volatile keeps the dump from being optimised away as unused.
        volatile std::size_t size = tree.dump().size();
        (void)size;
        bare.push_back(msSince(t));
    }

    using dz::bench::medianMs;
    // The meditation count is that of the last round, while the times are medians over all rounds.
    std::printf("  reply arrival -> stored, parsed, indexed  %8.1f ms  (%zu meditations)\n", medianMs(sync),
                resultCount);
    std::printf("  bare parse + %d patches + dump          %8.1f ms\n", patchCount, medianMs(bare));
    return 0;
}
