#pragma once
#include "MediaTestSupport.h"

#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "media/CacheUtils.h"
#include "session/ImageFetcher.h"
#include "platform/system/IAnalytics.h"

#include <QDateTime>
#include <QImage>
#include <QTemporaryDir>
#include <memory>

// Every analytics event, in order.
class RecordingAnalytics : public dz::IAnalytics {
public:
    struct Event {
        QString name;
        QVariantMap parameters;
    };
    void LogEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    QList<Event> events;
};

// A catalogue (one home row) with a guided meditation and its music, one whose default music is
// not in the catalogue, one whose voice the server refuses, one whose voice fails while the
// server is gone and loads once it is back, and an unguided piece; the catalogue and the
// account manager started on a test platform with an offline audio device, and the content
// store serving MP3s made at test time. Declare it before the screens under test.
class SessionFixture {
public:
    // voiceSeconds: the guided voice's length; musicSeconds: every music file's length.
    explicit SessionFixture(double voiceSeconds = 20.0, double musicSeconds = 6.0);
    ~SessionFixture();

    // The server and content store routes: every address answered, the connection check refused
    // (a run with the catalogue stored); after a reset of the routes, the same again.
    void scriptServer();
    // Makes the catalogue and account managers and starts them on what the data directory
    // holds (the constructor does; again after resetting both, as a new run of the app does).
    void startManagers();
    dz::Platform platform();
    // The wall clock the screens count minutes with: a fixed start plus the virtual time.
    QDateTime wallClock() const;
    dz::Meditation *meditation(const QString &id) { return data->GetMeditation(id); }
    dz::Background *background(const QString &id) { return data->GetBackground(id); }
    // Runs frames until pred() holds (false after `realSeconds` of machine time).
    bool runUntil(const std::function<bool()> &pred, double realSeconds = 60.0);
    // Exactly `seconds` of virtual time in frames of 1/60 s.
    void advance(double seconds);
    // Keeps decoding in step with the virtual clock for the slots given.
    void keepDecodingFor(std::function<QList<dz::AudioClip *>()> clips);

    QTemporaryDir media;
    std::unique_ptr<MediaTestPlatform> tp;
    RecordingAnalytics analytics;
    QImage placeholder;
    std::unique_ptr<dz::CacheUtils> images;
    dz::ImageFetcher fetchImage;
    std::unique_ptr<dz::DataManager> data;
    std::unique_ptr<dz::AuthenticationManager> account;
    QDateTime wallStart;
    double voiceSeconds;
    QByteArray voiceMp3, musicMp3;
};
