#pragma once
#include <QString>
#include <QTemporaryDir>

// Makes short MP3 files for the audio tests: sox synthesises the PCM, lame
// encodes it (with its LAME/Info frame, so gapless decoders can trim it).
class Mp3Maker {
public:
    struct Spec {
        double seconds = 1.0;
        int rate = 44100;
        int channels = 2;
        QString synth = QStringLiteral("sine 441"); // sox synth arguments after the duration
        double gain = 0.5; // linear amplitude of the signal
        bool infoFrame = true; // false: lame -t (no Xing/Info frame)
        int kbps = 128;
        bool pinRate = true; // false: lame picks the file's rate for the bit rate
    };

    bool isValid() const { return m_dir.isValid(); }
    // Path of the new MP3, or an empty string (the failure is printed).
    QString make(const QString &name, const Spec &spec);
    // Frames of PCM the file was made from (what a gapless decoder gives back).
    static qint64 sourceFrames(const Spec &spec) { return qint64(spec.seconds * spec.rate + 0.5); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
