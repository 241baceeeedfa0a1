// What each part does when its server answers but trickles: the HTTP client's default
// bounds end the request, and the part's own fallback takes over, all in virtual time.
#include "TestPlatform.h"
#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "media/BufferedAudio.h"
#include "audio/OfflineAudioDevice.h"
#include "protocol/IRemoteAudioTrack.h"

#include <QTest>

using namespace dz;

namespace {

// One byte a second for ever, as far as the test is concerned.
FakeReply trickle(qint64 size = 1 << 20)
{
    // The announced length equals the body's size, so the client can tell that the reply is still
    // incomplete. At one byte a second the default 1,048,576 bytes take about twelve days, and
    // 4096 bytes still take over an hour.
    return FakeReply{.headers = {{QStringLiteral("Content-Length"), QString::number(size)}},
                     .body = QByteArray(size, ' '),
                     .bytesPerSecond = 1};
}

std::string storedCatalogue()
{
    // A minimal catalogue: one meditation in one category. Version "3" and the single entry are
    // what the first case looks for, to tell that this copy was used.
    const nlohmann::json doc = {
        {"Meditations", {{{"id", "m1"}, {"categories", {"A"}}, {"categoriesOrder", {1}}, {"fileName", "calm"}}}},
        {"Categories", {{{"id", "A"}, {"order", 1}}}}};
    return AppDataContainer::StoredText(AppDataContainer{QStringLiteral("doc"), QStringLiteral("3"), doc.dump()});
}

// Runs the task in virtual time for at most maxSeconds; nothing when it has not ended.
template<typename T>
std::optional<T> run(TestPlatform &tp, QCoro::Task<T> task, double maxSeconds)
{
    tp.loop.advanceUntil([&] { return task.isReady(); }, maxSeconds);
    // An empty result means the task overran its time. Where T is itself optional, the outer level
    // says whether it ended and the inner one how.
    if (!task.isReady())
        return std::nullopt;
    // The task is ready by now, so waitFor hands over the result without waiting.
    return QCoro::waitFor(std::move(task));
}

// A playable record whose address is known at once.
class Track : public QObject, public IRemoteAudioTrack {
public:
    Track(QString url, QString path) : m_url(std::move(url)), m_path(std::move(path)) { }
    QString AudioUrl() const override { return m_url; }
    QString CachedAudioPath() const override { return m_path; }
    QCoro::Task<QString> GetAudioUrl() override { co_return m_url; }
    bool ShouldCache() const override { return true; }
    bool ToggleCacheState() override { return true; }
    QString TrackId() const override { return QStringLiteral("calm"); }

private:
    QString m_url, m_path;
};

} // namespace

class TestSlowServers : public QObject {
    Q_OBJECT
    std::unique_ptr<TestPlatform> tp;

    // Well past any bound of the client, far short of what a trickle would take.
    static constexpr double PATIENCE_SECONDS = 400;

private slots:
    // Qt Test calls init before each case and cleanup after it, so loop, HTTP fake and data
    // directory are new every time. Objects local to a case are gone before cleanup destroys the
    // platform they use.
    void init()
    {
        tp = std::make_unique<TestPlatform>();
        // Puts the default bounds in force, so the values the cases read from HttpDefaultLimits{}
        // are the ones that apply.
        tp->http.setDefaultLimits(HttpDefaultLimits{});
        tp->http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{});
    }
    void cleanup() { tp.reset(); }

    void theCatalogueFetchEndsAndTheStoredCatalogueIsUsed()
    {
        // Has to be in place before Initialize, which falls back on it once the fetch has failed.
        QVERIFY(tp->dataDir.writeBytes(QStringLiteral("appdata.json"), QByteArray::fromStdString(storedCatalogue())));
        tp->http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"), trickle());
        DataManager dm(tp->platform());
        const double start = tp->loop.realtime();
        const std::optional<bool> started = run(*tp, dm.Initialize(), PATIENCE_SECONDS);
        QVERIFY(started.has_value());
        QVERIFY(*started);
        // Measured on the virtual clock. The extra second leaves room for the step in which the
        // bound is noticed.
        QVERIFY(tp->loop.realtime() - start <= HttpDefaultLimits{}.heldBodySeconds + 1);
        QVERIFY(dm.Initialized());
        // Giving up on the trickling fetch does not put the manager offline.
        QVERIFY(dm.Online());
        QCOMPARE(dm.CurrentVersion(), std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(dm.GetMeditations().size(), std::size_t(1));
    }

    void theMeditationAddressIsEmpty()
    {
        // The catalogue request fails outright and nothing is stored, so Initialize ends without a
        // catalogue; its result is not checked, only that it ended.
        tp->http.on(QStringLiteral("GET"), QStringLiteral("/data/retrieve"), FakeReply{.status = 500});
        tp->http.on(QStringLiteral("GET"), QStringLiteral("/meditation-url/m1"), trickle(4096));
        DataManager dm(tp->platform());
        QVERIFY(run(*tp, dm.Initialize(), PATIENCE_SECONDS).has_value());
        const std::optional<QString> address = run(*tp, dm.GetMeditationUrl(QStringLiteral("m1")), PATIENCE_SECONDS);
        QVERIFY(address.has_value());
        // The part of the body that had arrived by then is discarded and not returned as an
        // address.
        QCOMPARE(*address, QString());
    }

    void aSignInEndsAsAFailedRequest()
    {
        tp->http.on(QStringLiteral("POST"), QStringLiteral("/login"), trickle(4096));
        AuthenticationManager auth(tp->platform());
        QStringList finished;
        connect(&auth, &AuthenticationManager::RequestFinished, this,
                [&](const QString &endpoint, bool ok) { finished << endpoint + (ok ? " ok" : " failed"); });
        const auto result =
            run(*tp, auth.EmailPasswordLogin(QStringLiteral("a@example.org"), QStringLiteral("pw")), PATIENCE_SECONDS);
        // First that the sign-in ended in time at all, then that it ended without a result.
        QVERIFY(result.has_value());
        QVERIFY(!result->has_value());
        QVERIFY(finished.contains(QStringLiteral("/login failed")));
        QVERIFY(!auth.LoggedIn());
    }

    void aVoiceDownloadEndsAndTheCachedFilePlays()
    {
        const QString path = tp->dataDir.filePath(QStringLiteral("meditations/audio/calm.mp3"));
        const QByteArray kept = FakeAudioDecoder::clip(10.0);
        // Stored at the path the track names as its cache, so the slot has something to play when
        // the download fails.
        QVERIFY(tp->dataDir.writeBytes(path, kept));
        const QString url = QStringLiteral("https://content.test/quietfern-audio/calm.mp3");
        tp->http.on(QStringLiteral("GET"), url, trickle());
        // Platform takes a plain pointer to the device. Declared before the slot, the device
        // outlives it.
        OfflineAudioDevice device{44100};
        Platform platform = tp->platform();
        platform.audioDevice = &device;
        // The track outlives the slot that plays it, as in the player.
        Track track(url, path);
        BufferedAudio slot(platform);
        const double start = tp->loop.realtime();
        QVERIFY(run(*tp, slot.Initialize(&track, false, false), PATIENCE_SECONDS).has_value());
        // Here the minimum-rate window ends the request, not the held-body bound that limits the
        // catalogue fetch.
        QVERIFY(tp->loop.realtime() - start <= HttpDefaultLimits{}.minimumRate.seconds + 1);
        QVERIFY(slot.Clip());
        QVERIFY(slot.IsCached());
        // The aborted download must not have replaced the cached file. A missing file reads as
        // empty bytes and fails the comparison too.
        QCOMPARE(tp->dataDir.readBytes(path).value_or(QByteArray()), kept);
    }
};

QTEST_GUILESS_MAIN(TestSlowServers)
#include "tst_slow_servers.moc"
