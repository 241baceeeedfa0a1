/*
 * Sets up a small world for player tests: a stored catalogue, two generated MP3s, a scripted
 * server, and the data and account managers on a virtual clock. The constructor's order matters,
 * as scriptServer() serves the MP3 bytes and startManagers() loads the catalogue from disk.
 * wallClock() is derived from the same loop that runUntil() and advance() move, so dates and
 * playback stay in step.
 */
#include "SessionTestSupport.h"

#include "catalogue/model/AppDataContainer.h"
#include "media/CacheUtils.h"
#include "audio/AudioClip.h"

#include <QtTest>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::string catalogueText()
{
    // The plain case: its audio is served and its default background B2 exists.
    const json guided = {{"id", "G"},       {"categories", {"CALM"}},     {"categoriesOrder", {1}},
                         {"fileName", "g"}, {"background", "g-back.jpg"}, {"defaultBackgroundAudio", "B2"},
                         {"minutes", 1}};
    // Shares G's audio, but its default background GONE is not among B1 to B3.
    const json lonely = {{"id", "NOBG"},    {"categories", {"CALM"}},     {"categoriesOrder", {2}},
                         {"fileName", "g"}, {"background", "g-back.jpg"}, {"defaultBackgroundAudio", "GONE"},
                         {"minutes", 1}};
    // scriptServer() answers its address request with 403, so no audio address is ever given out.
    const json silent = {{"id", "MUTE"},       {"categories", {"CALM"}},     {"categoriesOrder", {3}},
                         {"fileName", "mute"}, {"background", "g-back.jpg"}, {"defaultBackgroundAudio", "B1"},
                         {"minutes", 1}};
    // Its first address request fails in transport and the second succeeds, which serves to test a
    // retry.
    const json away = {{"id", "AWAY"},       {"categories", {"CALM"}},     {"categoriesOrder", {4}},
                       {"fileName", "away"}, {"background", "g-back.jpg"}, {"defaultBackgroundAudio", "B1"},
                       {"minutes", 1}};
    // Has no default background and no minutes; its sound is served from the backgrounds folder as
    // u.mp3.
    const json unguided = {{"id", "U"},       {"categories", {"MUSIC"}},    {"categoriesOrder", {1}},
                           {"fileName", "u"}, {"background", "u-back.jpg"}, {"largeCategory", "UNGUIDED"}};
    // nlohmann takes a braced list as an object when each element is a pair starting with a
    // string, and as an array otherwise. Keep that in mind when adding entries. Texts are keyed by
    // a prefix and the id, such as MED_NAME_G.
    const json doc = {
        {"Meditations", {guided, lonely, silent, away, unguided}},
        {"Categories", {{{"id", "CALM"}, {"order", 1}, {"showOnHome", true}}, {{"id", "MUSIC"}, {"order", 2}}}},
        {"Backgrounds",
         {{{"id", "B1"}, {"fileName", "b1"}}, {{"id", "B2"}, {"fileName", "b2"}}, {{"id", "B3"}, {"fileName", "b3"}}}},
        {"Localization",
         {{{"id", "MED_NAME_G"}, {"english", "Quiet Shore"}},
          {{"id", "MED_DESC_G"},
           {"english",
            "Ten breaths by the water. Sit where you can hear the waves, let each breath come and go on its own, and "
            "count them gently until the tenth carries you back to the shore."}},
          {{"id", "MED_NAME_U"}, {"english", "Rain on Leaves"}},
          {{"id", "BKG_NAME_B1"}, {"english", "Warm Pad"}},
          {{"id", "BKG_NAME_B2"}, {"english", "Soft Rain"}},
          {{"id", "BKG_NAME_B3"}, {"english", "Night Birds"}}}}};
    return doc.dump();
}

QByteArray urlMessage(const QString &url)
{
    return QByteArray::fromStdString(json{{"status", 0}, {"message", url.toStdString()}}.dump());
}

} // namespace

SessionFixture::SessionFixture(double voiceSeconds, double musicSeconds)
    : tp(std::make_unique<MediaTestPlatform>()), placeholder(2, 2, QImage::Format_RGB32),
      wallStart(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)), voiceSeconds(voiceSeconds)
{
    QVERIFY(media.isValid());
    placeholder.fill(Qt::gray);
    // Both files must be made before scriptServer(), which copies their bytes into its replies.
    voiceMp3 = makeMp3(media.path(), QStringLiteral("voice"), voiceSeconds, QStringLiteral("sine 300"), 22050, 24);
    musicMp3 = makeMp3(media.path(), QStringLiteral("music"), musicSeconds, QStringLiteral("sine 441"), 22050, 24);
    QVERIFY(!voiceMp3.isEmpty() && !musicMp3.isEmpty());
    scriptServer();

    // scriptServer() has no reply for /data/retrieve, so the managers depend on this stored
    // catalogue.
    QVERIFY(tp->dataDir.writeText(QStringLiteral("appdata.json"),
                                  QString::fromStdString(dz::AppDataContainer::StoredText(dz::AppDataContainer{
                                      QStringLiteral("1"), QStringLiteral("1"), catalogueText()}))));
    tp->realDecoder = true;
    images = std::make_unique<dz::CacheUtils>(tp->platform(), &placeholder);
    fetchImage = [this](QString url, QString path) { return images->GetCachedImage(std::move(url), std::move(path)); };
    startManagers();
}

void SessionFixture::scriptServer()
{
    const QString content = tp->config.contentHost;
    auto &http = tp->http;
    // The connection check fails even though the content below is served.
    http.on("GET", QStringLiteral("/ping"), FakeReply{.transportError = true});
    http.on("GET", QStringLiteral("/meditation-url/G"),
            FakeReply{.body = urlMessage(content + QStringLiteral("/quietfern-audio/meditations/g.mp3"))});
    http.on("GET", QStringLiteral("/meditation-url/NOBG"),
            FakeReply{.body = urlMessage(content + QStringLiteral("/quietfern-audio/meditations/g.mp3"))});
    http.on("GET", QStringLiteral("/meditation-url/MUTE"), FakeReply{.status = 403});
    // The server is gone for the first request, and back for the next.
    http.on("GET", QStringLiteral("/meditation-url/AWAY"), FakeReply{.transportError = true});
    // A second reply for the same route waits behind the first, so order matters here.
    http.on("GET", QStringLiteral("/meditation-url/AWAY"),
            FakeReply{.body = urlMessage(content + QStringLiteral("/quietfern-audio/meditations/g.mp3"))});
    http.on("GET", content + QStringLiteral("/quietfern-audio/meditations/g.mp3"), FakeReply{.body = voiceMp3});
    for (const char *name : {"b1", "b2", "b3", "u"})
        http.on("GET", content + QStringLiteral("/quietfern-audio/backgrounds/%1.mp3").arg(QLatin1String(name)),
                FakeReply{.body = musicMp3});
    http.on("GET", content + QStringLiteral("/quietfern-images/backgrounds/g-back.jpg"),
            FakeReply{.body = makePicture(Qt::darkCyan, 8, 4)});
}

void SessionFixture::startManagers()
{
    const dz::Platform p = platform();
    data = std::make_unique<dz::DataManager>(p);
    account = std::make_unique<dz::AuthenticationManager>(p);
    // With the fixture's clock and UTC, the account's dates do not depend on the machine's time or
    // zone.
    account->setClock([this] { return wallClock().toUTC(); });
    account->setTimeZone(QTimeZone::utc());
    // Both are started before the loop moves, so one wait covers the two.
    auto dataReady = data->Initialize();
    auto accountReady = account->Initialize();
    QVERIFY(tp->loop.advanceUntil([&] { return dataReady.isReady() && accountReady.isReady(); }, 120));
    // Shows that the stored catalogue was really read, not just that loading ended.
    QVERIFY(data->GetMeditation(QStringLiteral("G")));
}

SessionFixture::~SessionFixture()
{
    // The hook may refer to clips owned by the test, so it is dropped before anything else goes.
    tp->beforeRender = {};
    account.reset();
    data.reset();
}

// The managers and OfflineApp take their platform from here, so their analytics all reach this
// fixture's own member.
dz::Platform SessionFixture::platform()
{
    dz::Platform p = tp->platform();
    p.analytics = &analytics;
    return p;
}

QDateTime SessionFixture::wallClock() const
{
    // Rounded to whole milliseconds: a loop time of 1.5 s gives 09:00:01.500.
    return wallStart.addMSecs(qint64(std::llround(tp->loop.realtime() * 1000.0)));
}

bool SessionFixture::runUntil(const std::function<bool()> &pred, double realSeconds)
{
    return spinUntil(tp->loop, pred, realSeconds);
}

void SessionFixture::advance(double seconds)
{
    // Goes in steps of at most 1/60 s and shortens the last to land on the end: 0.04 s is two full
    // steps and one of about 0.0067 s. The 1e-9 keeps a rounding remainder from adding another
    // step. Zero or less does nothing.
    const double end = tp->loop.realtime() + seconds;
    while (tp->loop.realtime() < end - 1e-9)
        tp->loop.step(std::min(1.0 / 60.0, end - tp->loop.realtime()));
}

// Replaces any earlier hook. `clips` is called before each render and not once here, so clips
// created later are waited for too.
void SessionFixture::keepDecodingFor(std::function<QList<dz::AudioClip *>()> clips)
{
    // Decoding keeps up with the virtual clock, however slow the machine.
    tp->beforeRender = [clips = std::move(clips)] {
        // Waits in real time while the virtual clock stands still, so a slow decoder cannot leave
        // a gap in the rendered sound.
        QVERIFY(dz::AudioClip::waitForDecoders(20000));
        waitForDecoded(clips());
    };
}
