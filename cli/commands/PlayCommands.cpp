#include "CliCommand.h"
#include "CliLog.h"

#include "media/BufferedAudio.h"
#include "session/MeditationCanvas.h"
#include "media/SynchronizedMultiAudio.h"
#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "catalogue/CatalogueKeptAudioFiles.h"
#include "core/Waits.h"
#include "audio/IAudioDevice.h"
#include "audio/OfflineAudioDevice.h"
#include "audio/WavWriter.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <QDateTime>
#include <QElapsedTimer>
#include <cmath>
#include <memory>

namespace {

using nlohmann::json;

constexpr int DEFAULT_UNGUIDED_MINUTES = 30;
constexpr int MAX_UNGUIDED_MINUTES = 120;
constexpr double RENDER_FRAME_SECONDS = 1.0 / 60.0;
constexpr qint64 RENDER_FRAMES_PER_POLL = 60;
constexpr std::chrono::milliseconds LOADING_FRAME{16};
constexpr int LIVE_FRAME_MS = 33;

struct PlayOptions {
    QString id;
    QString background;
    int minutes = DEFAULT_UNGUIDED_MINUTES;
    QString renderPath;
};

std::optional<QString> parseOptions(const QStringList &args, PlayOptions &out)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        if (arg == QLatin1String("--background")) {
            auto v = value();
            if (!v || v->isEmpty())
                return QStringLiteral("--background needs a background id");
            out.background = *v;
        } else if (arg == QLatin1String("--minutes")) {
            auto v = value();
            bool ok = false;
            const int minutes = v ? v->toInt(&ok) : 0;
            if (!ok || minutes < 1 || minutes > MAX_UNGUIDED_MINUTES)
                return QStringLiteral("--minutes takes a whole number from 1 to %1").arg(MAX_UNGUIDED_MINUTES);
            out.minutes = minutes;
        } else if (arg == QLatin1String("--render")) {
            auto v = value();
            if (!v || v->isEmpty())
                return QStringLiteral("--render needs a WAV file name");
            out.renderPath = *v;
        } else if (arg.startsWith(QLatin1String("--")) || !out.id.isEmpty()) {
            return QStringLiteral("unexpected argument '%1'").arg(arg);
        } else {
            out.id = arg;
        }
    }
    if (out.id.isEmpty())
        return QStringLiteral("a meditation id is needed");
    return std::nullopt;
}

QCoro::Task<int> playCommand(dz::cli::CliContext &ctx)
{
    PlayOptions options;
    if (auto error = parseOptions(ctx.args, options))
        co_return ctx.fail(
            QStringLiteral("%1\nusage: play ID [--background BGID] [--minutes N] [--render FILE.wav]").arg(*error), 2);

    const bool startedUp = co_await ctx.startUp();
    dz::DataManager *data = dz::DataManager::Instance;
    if (!data)
        co_return ctx.fail(QStringLiteral("start-up failed: no catalogue"));
    if (!startedUp)
        qCInfo(lcCli) << "start-up reported a failure; playing from what is stored";
    dz::Meditation *meditation = data->GetMeditation(options.id);
    if (!meditation)
        co_return ctx.fail(QStringLiteral("no meditation with id '%1'").arg(options.id), 2);

    const bool unguided = meditation->IsUnguided();
    QList<dz::IRemoteAudioTrack *> tracks{meditation};
    dz::Background *background = nullptr;
    if (!unguided) {
        const QString backgroundId =
            options.background.isEmpty() ? meditation->defaultBackgroundAudio : options.background;
        background = data->GetBackground(backgroundId);
        if (background)
            tracks.append(background);
        else if (!options.background.isEmpty())
            co_return ctx.fail(QStringLiteral("no background with id '%1'").arg(options.background), 2);
        else
            qCInfo(lcCli) << "meditation" << options.id << "has no default background; playing the voice alone";
    }

    // Rendering: an offline device as fast as the machine allows, and frames in virtual time.
    const bool render = !options.renderPath.isEmpty();
    dz::Platform platform = ctx.platform();
    dz::FrameLoop &frames = ctx.frames();
    std::unique_ptr<dz::OfflineAudioDevice> offline;
    dz::WavWriter wav(44100);
    if (render) {
        offline = std::make_unique<dz::OfflineAudioDevice>(44100);
        if (!wav.open(options.renderPath))
            co_return ctx.fail(QStringLiteral("cannot write %1: %2").arg(options.renderPath, wav.errorString()));
        platform.audioDevice = offline.get();
        frames.setMode(dz::FrameLoop::Mode::Manual);
    }
    dz::IAudioDevice *device = platform.audioDevice;

    // The player screen's back end, with no window: the same session end, minutes, event and
    // statistics as in the app. A render takes no wall-clock time: its clock is the session's.
    QObject context;
    const dz::CatalogueKeptAudioFiles kept(*data);
    dz::MeditationCanvas canvas(platform, data, dz::AuthenticationManager::Instance, {}, &kept);
    dz::SynchronizedMultiAudio &player = canvas.MultiAudio();
    const QDateTime wallStart = QDateTime::currentDateTime();
    const double clockStart = frames.realtime();
    if (render)
        canvas.setClock(
            [&] { return wallStart.addMSecs(qint64(std::llround((frames.realtime() - clockStart) * 1000.0))); });

    std::optional<bool> leadHasClip;
    bool sessionStarted = false;
    qint64 sessionStartSample = 0;
    bool ended = false;
    const int slotCount = int(player.Audios().size());
    std::vector<qint64> startedAt(std::size_t(slotCount), -1), stoppedAt(std::size_t(slotCount), -1);
    // Where each output stood as this frame began, before the player screen's step stops it.
    std::vector<qint64> frameStarted(std::size_t(slotCount), -1), frameStopped(std::size_t(slotCount), -1);
    QObject::connect(&frames, &dz::FrameLoop::frame, &context, [&] {
        for (int i = 0; i < slotCount; ++i) {
            frameStarted[std::size_t(i)] = player.Audios()[i]->Source()->startedAtSample();
            frameStopped[std::size_t(i)] = player.Audios()[i]->Source()->stoppedAtSample();
        }
    });
    QObject::connect(&player, &dz::SynchronizedMultiAudio::started, &context, [&] {
        sessionStarted = true;
        sessionStartSample = device->samplesRendered();
        if (offline)
            offline->setWavWriter(&wav);
    });
    QObject::connect(&canvas, &dz::MeditationCanvas::playerStarted, &context,
                     [&](bool hasClip) { leadHasClip = hasClip; });
    QObject::connect(&canvas, &dz::MeditationCanvas::EndMeditation, &context, [&] {
        // Commands of this frame land on the next render boundary: that is where both stop.
        const qint64 boundary = device->samplesRendered();
        for (int i = 0; i < slotCount; ++i) {
            // Nothing here pauses, so the output last started sounding at the session's start.
            startedAt[std::size_t(i)] = frameStarted[std::size_t(i)];
            const qint64 already = frameStopped[std::size_t(i)];
            stoppedAt[std::size_t(i)] = already >= 0 ? already : boundary;
        }
        ended = true;
    });
    canvas.Initialize(meditation, background);
    if (unguided)
        player.SetOverrideClipLength(float(options.minutes * 60));

    // Frames of the session; in virtual time each renders exactly its length of audio.
    if (render) {
        qint64 sessionFrames = 0;
        while (!ended) {
            // Loading talks to the network in real time; the session itself runs as fast as it
            // can. Its frames deliver what other threads hand back (decoding) every time, and
            // poll timers and sockets about once a second of the session: a poll costs more
            // than the frame's own work.
            if (!sessionStarted) {
                // The event loop sleeps until the next frame is due, as the app's would.
                co_await QCoro::sleepFor(LOADING_FRAME);
                frames.step(RENDER_FRAME_SECONDS);
            } else {
                if (++sessionFrames % RENDER_FRAMES_PER_POLL == 0)
                    QCoreApplication::processEvents();
                frames.stepPostedOnly(RENDER_FRAME_SECONDS);
            }
            if (leadHasClip.has_value() && !*leadHasClip)
                break;
            // The player screen's step ran before this frame's audio: the session clock then
            // equals the audio rendered so far, so the session stops on its own sample.
            if (sessionStarted && !ended) {
                offline->commit(); // this frame's commands land on this render's first sample
                offline->renderSeconds(RENDER_FRAME_SECONDS);
            }
        }
        offline->setWavWriter(nullptr);
    } else {
        // No window to draw: frames only drive the session's rules (fades, the end), which a
        // slower frame keeps as well at a fraction of the wake-ups. Those rules wake the loop
        // when they are due (each second, the loop seams, the end), so waiting for the start
        // and the end holds no frames: between them the program sleeps.
        frames.setIntervalMs(LIVE_FRAME_MS);
        if (!leadHasClip)
            co_await qCoro(&canvas, &dz::MeditationCanvas::playerStarted);
        if (*leadHasClip && !ended)
            co_await qCoro(&canvas, &dz::MeditationCanvas::EndMeditation);
        // Go on once the frame that ended the session is over, not inside its signal.
        co_await dz::nextFrame(&context, &frames);
    }

    json slotList = json::array();
    for (int i = 0; i < std::min<int>(tracks.size(), slotCount); ++i) {
        dz::BufferedAudio *slot = player.Audios()[i];
        const qint64 started = startedAt[std::size_t(i)];
        slotList.push_back(
            {{"track", tracks[i]->TrackId().toStdString()},
             {"cached", slot->IsCached()},
             {"clipLength", slot->ClipLengthSeconds()},
             {"startedAtSample", started >= 0 ? json(started) : json(nullptr)},
             {"stoppedAtSample", stoppedAt[std::size_t(i)] >= 0 ? json(stoppedAt[std::size_t(i)]) : json(nullptr)}});
    }
    const double sessionLength = *leadHasClip ? double(player.ClipLength()) : 0.0;
    const double renderedSeconds =
        sessionStarted ? double(device->samplesRendered() - sessionStartSample) / device->sampleRate() : 0.0;
    const json result = {{"id", options.id.toStdString()},
                         {"clipLength", sessionLength},
                         {"unguided", unguided},
                         {"slots", slotList},
                         {"renderedSeconds", renderedSeconds}};
    canvas.OnHidden();

    if (render && !wav.close())
        co_return ctx.fail(QStringLiteral("cannot write %1: %2").arg(options.renderPath, wav.errorString()));
    if (!*leadHasClip) {
        ctx.printJson(result);
        co_return ctx.fail(
            QStringLiteral("meditation '%1' has no audio: no address and no cached file").arg(options.id), 3);
    }
    ctx.printJson(result);
    co_return 0;
}

} // namespace

DZ_CLI_COMMAND("play", "play ID [--background BGID] [--minutes N] [--render FILE.wav]  play one session", playCommand);
