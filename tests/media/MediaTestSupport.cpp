#include "MediaTestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest/QTest>

#include "core/Waits.h"
#include "audio/AudioClip.h"

bool spinUntil(dz::FrameLoop &loop, const std::function<bool()> &pred, double realSeconds)
{
    QDeadlineTimer deadline(qint64(realSeconds * 1000));
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        loop.step();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

MediaTestPlatform::MediaTestPlatform()
{
    QObject::connect(&loop, &dz::FrameLoop::endOfFrame, &device, [this] {
        if (beforeRender)
            beforeRender();
        device.commit();
        lastBlock = device.renderSeconds(loop.frameDelta());
    });
}

dz::Platform MediaTestPlatform::platform()
{
    dz::Platform p = TestPlatform::platform();
    p.audioDevice = &device;
    if (realDecoder)
        p.audioDecoder = &mp3;
    return p;
}

static bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << args.join(QLatin1Char(' ')) << "failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

QByteArray makeMp3(const QString &dir, const QString &name, double seconds, const QString &synth, int rate, int kbps)
{
    const QString wav = QDir(dir).filePath(name + QStringLiteral(".wav"));
    const QString mp3 = QDir(dir).filePath(name + QStringLiteral(".mp3"));
    QStringList soxArgs{QStringLiteral("-n"),    QStringLiteral("-r"),
                        QString::number(rate),   QStringLiteral("-c"),
                        QStringLiteral("1"),     QStringLiteral("-b"),
                        QStringLiteral("16"),    wav,
                        QStringLiteral("synth"), QString::number(seconds, 'f', 6)};
    soxArgs += synth.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    soxArgs += {QStringLiteral("vol"), QStringLiteral("0.5")};
    if (!run(QStringLiteral("sox"), soxArgs))
        return {};
    if (!run(QStringLiteral("lame"),
             {QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("m"), QStringLiteral("--cbr"),
              QStringLiteral("-b"), QString::number(kbps), wav, mp3}))
        return {};
    QFile file(mp3);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray makePicture(const QColor &colour, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void waitForDecoded(const QList<dz::AudioClip *> &clips, double realSeconds)
{
    QDeadlineTimer deadline(qint64(realSeconds * 1000));
    const auto settled = [&] {
        for (dz::AudioClip *clip : clips)
            if (clip && !clip->isLoaded() && !clip->hasFailed() && !clip->isUnloaded())
                return false;
        return true;
    };
    while (!settled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

FakeTrack::FakeTrack(QString id, QString url, QString cachedPath, bool shouldCache)
    : id(std::move(id)), url(std::move(url)), cachedPath(std::move(cachedPath)), shouldCache(shouldCache)
{ }

QCoro::Task<QString> FakeTrack::GetAudioUrl()
{
    ++urlRequests;
    if (urlDelay > 0)
        co_await dz::waitSeconds(this, urlDelay, dz::FrameLoop::current());
    // A copy: co_return of a member would move it out, and the next request would get nothing.
    co_return QString(url);
}

bool FakeTrack::ToggleCacheState()
{
    if (!alwaysKept)
        shouldCache = !shouldCache;
    return shouldCache;
}
