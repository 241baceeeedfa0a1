// CPU time to render a long two-track session (a voice played once over looping
// music) on the offline device, beside the CPU time `mpg123 -t` needs to decode
// the same files. Usage:
//   bench_audio_session [--minutes N] [--voice FILE.mp3 --music FILE.mp3]
// Without files, makes a voice of N minutes (default 60, mono 64 kbit/s) and a
// 240 s stereo music file with sox and lame.
#include "platform/audio/AudioClip.h"
#include "platform/audio/OfflineAudioDevice.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace dz;

namespace {

// User and system time added together. RUSAGE_SELF covers all threads of this process, so decoding
// on a worker thread counts too. RUSAGE_CHILDREN covers only children that have ended and been
// waited for, so it has to be read after run() returns.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Blocks without a time limit until the program ends. A program that cannot be started, crashes or
// exits with a non-zero code gives false. Its stderr goes straight to the terminal.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeMp3(const QString &wav, const QString &mp3, int channels, double seconds, const QString &synth, int kbps)
{
    QStringList sox{"-r", "44100", "-n", "-c", QString::number(channels), "-b", "16", wav, "synth",
                    QString::number(seconds)};
    // The effect has to arrive as separate arguments: "sine 220 sine 330" becomes four, placed
    // after the duration.
    sox += synth.split(' ');
    sox += {"vol", "0.4"};
    return run("sox", sox) && run("lame", {"--quiet", "-b", QString::number(kbps), wav, mp3});
}

bool waitLoaded(AudioClip &clip)
{
    // A clip may finish loading while another one is being waited for. Its signal is then already
    // past and would not end the loop, so the state is checked first.
    if (clip.isLoaded())
        return true;
    QEventLoop loop;
    QObject::connect(&clip, &AudioClip::loaded, &loop, &QEventLoop::quit);
    QObject::connect(&clip, &AudioClip::failed, &loop, &QEventLoop::quit);
    loop.exec();
    // Both signals merely quit the loop; this tells success from failure.
    return clip.isLoaded();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"minutes", "Session length in minutes.", "N", "60"});
    cli.addOption({"voice", "Voice MP3 (played once).", "FILE"});
    cli.addOption({"music", "Music MP3 (looping).", "FILE"});
    cli.addHelpOption();
    cli.process(app);
    const double minutes = cli.value("minutes").toDouble();
    const double seconds = minutes * 60;

    QTemporaryDir dir;
    QString voicePath = cli.value("voice"), musicPath = cli.value("music");
    // If either path is empty, both are replaced by generated files.
    if (voicePath.isEmpty() || musicPath.isEmpty()) {
        std::printf("making test files (%.0f min voice, 240 s music)...\n", minutes);
        std::fflush(stdout);
        voicePath = dir.filePath("voice.mp3");
        musicPath = dir.filePath("music.mp3");
        if (!makeMp3(dir.filePath("v.wav"), voicePath, 1, seconds, "pinknoise", 64)
            || !makeMp3(dir.filePath("m.wav"), musicPath, 2, 240, "sine 220 sine 330", 128)) {
            std::fprintf(stderr, "could not make the MP3 files (sox and lame needed)\n");
            return 1;
        }
    }

    // Taken after the test files exist, so that making them stays out of the figures.
    const double cpuStart = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    OfflineAudioDevice device;
    device.setDiscardOutput(true);
    std::unique_ptr<AudioClip> voice(AudioClip::fromFile(voicePath, nullptr, device.sampleRate()));
    std::unique_ptr<AudioClip> music(AudioClip::fromFile(musicPath, nullptr, device.sampleRate()));
    if (!waitLoaded(*voice) || !waitLoaded(*music)) {
        std::fprintf(stderr, "decoding failed\n");
        return 1;
    }
    const double cpuDecoded = cpuSeconds(RUSAGE_SELF);
    const double wallDecoded = wall.nsecsElapsed() / 1e9;

    auto voiceOut = device.createOutput(), musicOut = device.createOutput();
    // The outputs get bare pointers while voice and music keep ownership, so the clips have to
    // live until rendering is over.
    voiceOut->setClip(voice.get());
    musicOut->setClip(music.get());
    musicOut->setLoop(true);
    musicOut->setVolume(0.6f);
    voiceOut->play();
    musicOut->play();
    // One stop time for both outputs, set before anything is rendered, lets their stop samples be
    // compared below. A 600 s voice in a 3600 s session stops both at 600 s, and the loop still
    // renders the remaining time.
    const double end = device.audioTime() + std::min(seconds, voice->length());
    voiceOut->setStopTime(end);
    musicOut->setStopTime(end);
    // One 60 Hz frame at a time, with the per-frame volume changes a fading
    // player makes, as a headless render does.
    const qint64 frames = std::llround(seconds * 60);
    for (qint64 f = 0; f < frames; ++f) {
        // The volume flips once per 60 frames: frame 0 sets 0.5, frame 60 sets 0.6, frame 120 sets
        // 0.5 again. The first call comes before any rendering and replaces the 0.6 set above.
        if (f % 60 == 0)
            musicOut->setVolume(0.5f + 0.1f * float((f / 60) % 2));
        device.renderSeconds(1.0 / 60);
    }
    const double cpuRendered = cpuSeconds(RUSAGE_SELF);
    const double wallRendered = wall.nsecsElapsed() / 1e9;

    // The children's total may already hold the time of sox and lame, so mpg123 is measured as a
    // difference from here.
    const double childStart = cpuSeconds(RUSAGE_CHILDREN);
    if (!run("mpg123", {"-t", "-q", voicePath}) || !run("mpg123", {"-t", "-q", musicPath})) {
        std::fprintf(stderr, "mpg123 -t failed\n");
        return 1;
    }
    const double mpg123Cpu = cpuSeconds(RUSAGE_CHILDREN) - childStart;

    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double ours = cpuRendered - cpuStart;
    std::printf("session: %.1f min, voice %.1f s, music %.1f s, %lld samples rendered\n", minutes, voice->length(),
                music->length(), static_cast<long long>(device.samplesRendered()));
    std::printf("stopped on the same sample: %s (voice %lld, music %lld)\n",
                voiceOut->stoppedAtSample() == musicOut->stoppedAtSample() ? "yes" : "NO",
                static_cast<long long>(voiceOut->stoppedAtSample()), static_cast<long long>(musicOut->stoppedAtSample()));
    std::printf("decode CPU  %8.3f s  (wall %.3f s)\n", cpuDecoded - cpuStart, wallDecoded);
    // Session seconds per wall second of mixing: 3600 s rendered in 2 s prints 1800x. The lower
    // bound of 1e-9 avoids a division by zero.
    std::printf("mix CPU     %8.3f s  (wall %.3f s, %.0fx real time)\n", cpuRendered - cpuDecoded,
                wallRendered - wallDecoded, seconds / std::max(1e-9, wallRendered - wallDecoded));
    std::printf("total CPU   %8.3f s\n", ours);
    std::printf("mpg123 -t   %8.3f s\n", mpg123Cpu);
    std::printf("ratio (render / mpg123 -t): %.2f\n", ours / std::max(1e-9, mpg123Cpu));
    // Linux gives ru_maxrss in KiB. It is the peak of the whole process, decoding included.
    std::printf("peak RSS    %8.1f MiB\n", u.ru_maxrss / 1024.0);
    return 0;
}
