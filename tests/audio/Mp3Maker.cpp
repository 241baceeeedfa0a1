/*
 * Builds a test MP3 in two blocking steps: sox writes a 16-bit WAV into the temporary directory,
 * then lame encodes that WAV under the requested name. A failure in either step ends the work with
 * an empty path.
 */
#include "Mp3Maker.h"
#include <QProcess>
#include <QtDebug>

namespace {

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // waitForFinished also returns false when the program could not be started, so a missing sox
    // or lame ends here too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args.join(' ') << "failed:" << p.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

QString Mp3Maker::make(const QString &name, const Spec &spec)
{
    // The name brings its own suffix, so "g.mp3" gives the intermediate file "g.mp3.wav".
    const QString wav = m_dir.filePath(name + QStringLiteral(".wav"));
    const QString mp3 = m_dir.filePath(name);
    QStringList synth = spec.synth.split(' ', Qt::SkipEmptyParts);
    // The rate goes before -n so the synth counts samples at that rate.
    QStringList soxArgs{QStringLiteral("-r"),           QString::number(spec.rate),
                        QStringLiteral("-n"),           QStringLiteral("-c"),
                        QString::number(spec.channels), QStringLiteral("-b"),
                        QStringLiteral("16"),           wav,
                        QStringLiteral("synth"),        QString::number(sourceFrames(spec)) + QStringLiteral("s")};
    soxArgs += synth;
    soxArgs += {QStringLiteral("vol"), QString::number(spec.gain)};
    if (!run(QStringLiteral("sox"), soxArgs))
        return {};
    // Pin the file's rate: lame would otherwise pick one to suit the bit rate.
    QStringList lameArgs{QStringLiteral("--quiet"), QStringLiteral("-b"), QString::number(spec.kbps)};
    // The rate is passed in kHz: 22050 becomes 22.05.
    if (spec.pinRate)
        lameArgs << QStringLiteral("--resample") << QString::number(spec.rate / 1000.0);
    if (!spec.infoFrame)
        lameArgs << QStringLiteral("-t");
    lameArgs << wav << mp3;
    if (!run(QStringLiteral("lame"), lameArgs))
        return {};
    return mp3;
}
