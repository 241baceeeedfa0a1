#pragma once
#include "core/FrameLoop.h"
#include "ImageFetcher.h"
#include "catalogue/model/Background.h"
#include "catalogue/model/Meditation.h"
#include "core/Platform.h"
#include "ui/UiElement.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace dz {

class AuthenticationManager;
class Background;
class BackgroundMusicEntry;
class DataManager;
class DownloadTrackButton;
class DurationSelector;
class KeptAudioFiles;
class ObjectListModel;
class Meditation;
class ScrollingBackground;
class SynchronizedMultiAudio;

// The screen on which a meditation plays: elapsed and remaining time on a slider, play and
// pause, skips of 15 s, seeking, the favourite toggle, and the settings panel with the music
// list (guided) or the session length (unguided). The controls fade when nobody touches the
// screen. The session ends half a second before its length, so the last word is not cut.
class MeditationCanvas : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_PROPERTY(QString title READ Title NOTIFY meditationChanged)
    Q_PROPERTY(QString description READ Description NOTIFY meditationChanged)
    Q_PROPERTY(QString meditationId READ MeditationId NOTIFY meditationChanged)
    Q_PROPERTY(QString elapsedText READ ElapsedTimeText NOTIFY timeTextsChanged)
    Q_PROPERTY(QString durationText READ DurationTimeText NOTIFY timeTextsChanged)
    Q_PROPERTY(double sliderValue READ SliderValue WRITE SetSliderValue NOTIFY sliderValueChanged)
    Q_PROPERTY(bool showingPause READ ShowingPause NOTIFY playPauseChanged)
    Q_PROPERTY(QString playPauseText READ PlayPauseText NOTIFY playPauseChanged)
    Q_PROPERTY(double controlsOpacity READ ControlsOpacity NOTIFY controlsOpacityChanged)
    Q_PROPERTY(bool showingSettings READ ShowingSettings NOTIFY showingSettingsChanged)
    Q_PROPERTY(bool useSmallSettings READ UseSmallSettings NOTIFY meditationChanged)
    Q_PROPERTY(bool favorite READ Favorite NOTIFY favoriteChanged)
    Q_PROPERTY(bool backgroundMusicPanelVisible READ BackgroundMusicPanelVisible NOTIFY meditationChanged)
    Q_PROPERTY(bool durationSelectorVisible READ DurationSelectorVisible NOTIFY meditationChanged)
    Q_PROPERTY(double percentageComplete READ PercentageComplete NOTIFY sliderValueChanged)
    // The session could not be loaded (no voice, nothing cached): the screen says so and
    // offers to load it again; false again while that runs.
    Q_PROPERTY(bool loadFailed READ LoadFailed NOTIFY loadFailedChanged)
    Q_PROPERTY(QString loadFailedText READ LoadFailedText CONSTANT)
    Q_MOC_INCLUDE("ui/ObjectListModel.h")
    Q_MOC_INCLUDE("DurationSelector.h")
    Q_MOC_INCLUDE("ScrollingBackground.h")
    Q_PROPERTY(dz::ObjectListModel *backgroundEntries READ BackgroundEntriesModel CONSTANT)
    Q_PROPERTY(dz::DurationSelector *durationSelector READ durationSelectorObject CONSTANT)
    Q_PROPERTY(dz::ScrollingBackground *scrollingBackground READ scrollingBackgroundObject CONSTANT)
    // The voice slot's keep-on-device toggle (the single track's for music alone): the icon
    // for the mark, the check mark once the kept file is on the device.
    Q_PROPERTY(bool downloadIconKept READ DownloadIconKept NOTIFY downloadButtonChanged)
    Q_PROPERTY(bool downloadedCheckMark READ DownloadedCheckMark NOTIFY downloadButtonChanged)
public:
    static inline MeditationCanvas *Instance = nullptr;

    // Code points of the play and pause glyphs (Font Awesome).
    static inline const QString PlayText = QStringLiteral("f04b");
    static inline const QString PauseText = QStringLiteral("f04c");
    static constexpr double SKIP_SECONDS = 15.0;
    // The session ends this early, so the last word is not cut.
    static constexpr double END_EARLY_SECONDS = 0.5;

    using Clock = std::function<QDateTime()>;

    // kept: which audio files stay on the device (handed to the slots); not owned.
    MeditationCanvas(const Platform &platform, DataManager *data, AuthenticationManager *account,
                     ImageFetcher fetchImage, const KeptAudioFiles *kept = nullptr, QObject *parent = nullptr);
    ~MeditationCanvas() override;

    // 75 s gives 01:15, 7200 s 120:00.
    static QString FormatTime(double seconds);

    QCoro::Task<> LoadBackground(const Meditation &meditation);
    void Initialize(Meditation *meditation, Background *background);
    void SetupBackgroundMusic(bool isUnguided, const QString &selectedBackground);
    void SelectBackgroundMusic(Background *background);
    void Close(bool showAchievements);
    // Ends the per-frame steps; run when the screen is hidden.
    void Cleanup();
    // The screen is hidden: the steps end, the slots clean up, the picture is freed.
    void OnHidden();

    // Controls. Play on a session that could not load loads it again (Retry).
    Q_INVOKABLE void PlayPause();
    Q_INVOKABLE void Rewind();
    Q_INVOKABLE void FastForward();
    Q_INVOKABLE void CloseButton() { Close(false); }
    Q_INVOKABLE void OpenSettings();
    Q_INVOKABLE void CloseSettings();
    Q_INVOKABLE void StartEditElapsedTime();
    Q_INVOKABLE void EndEditElapsedTime();
    Q_INVOKABLE void ToggleFavorite();
    // Input on the screen: a pointer held down (touching) and a press or key this frame.
    Q_INVOKABLE void SetTouching(bool touching);
    Q_INVOKABLE void Pressed();
    // Space plays or pauses, Left and Right skip 15 s, Escape closes (the settings panel first);
    // any key counts as a touch.
    Q_INVOKABLE bool KeyPressed(int key);

    QString Title() const { return m_title; }
    QString Description() const { return m_description; }
    QString MeditationId() const;
    QString ElapsedTimeText() const { return m_elapsedText; }
    QString DurationTimeText() const { return m_durationText; }
    double SliderValue() const { return m_sliderValue; }
    // The slider moved by the user; the player ignores it outside a drag.
    void SetSliderValue(double value);
    // The pause symbol while the session plays or is on its way to (loading, waiting for the
    // voice); the play symbol when paused, ended, or when it could not load.
    bool ShowingPause() const { return m_showingPause; }
    QString PlayPauseText() const;
    double ControlsOpacity() const { return m_controlsOpacity; }
    bool ShowingSettings() const { return m_showingSettings; }
    bool UseSmallSettings() const { return m_useSmallSettings; }
    bool Favorite() const { return m_favorite; }
    bool BackgroundMusicPanelVisible() const { return m_musicPanelVisible; }
    bool DurationSelectorVisible() const { return m_durationSelectorVisible; }
    double PercentageComplete() const { return m_percentageComplete; }
    double LastTouchTime() const { return m_lastTouchTime; }
    double FadeOutSeconds() const { return m_fadeOutSeconds; }
    double FadeOutSpeed() const { return m_fadeOutSpeed; }
    void SetFadeTimes(double fadeOutSeconds, double fadeOutSpeed);
    bool Closed() const { return m_closed; }
    bool StepsRunning() const { return m_stepsRunning; }

    Meditation *GetMeditation() const { return m_meditation; }
    // In display order: the selected music first, then the catalogue's order.
    const QList<BackgroundMusicEntry *> &BackgroundEntries() const { return m_entries; }
    ObjectListModel *BackgroundEntriesModel() const;
    SynchronizedMultiAudio &MultiAudio() { return *m_multiAudio; }
    DurationSelector &GetDurationSelector() { return *m_durationSelector; }
    ScrollingBackground &GetScrollingBackground() { return *m_scrollingBackground; }
    DownloadTrackButton *GetDownloadTrackButton() const { return m_downloadButton; }
    bool DownloadIconKept() const;
    bool DownloadedCheckMark() const;
    bool LoadFailed() const { return m_loadFailed; }
    QString LoadFailedText() const;
    // Loads the session that could not be loaded again, with the music now chosen and the
    // length now set; nothing while it loads, once it has loaded, or after the close.
    Q_INVOKABLE void Retry();

    // The voice slot's download button was pressed.
    Q_INVOKABLE void PressDownloadButton();
    QDateTime StartTime() const { return m_startTime; }

    // Local time (with its offset) for the session's minutes; the device clock by default.
    void setClock(Clock clock) { m_clock = std::move(clock); }

signals:
    // To the screen manager: the completion screen (showAchievements) or back to browsing;
    // a rating prompt when reviewEligible.
    void EndMeditation(bool reviewEligible, dz::Meditation *meditation, bool showAchievements);
    // The settings panel's animation triggers: "Show Settings", "Hide Settings",
    // "Show Small Settings", "Hide Small Settings".
    void settingsAnimation(const QString &trigger);
    // Every slot has loaded and the session has started; false when the lead track got no clip.
    void playerStarted(bool leadHasClip);
    void meditationChanged();
    void timeTextsChanged();
    void sliderValueChanged();
    void playPauseChanged();
    void controlsOpacityChanged();
    void showingSettingsChanged();
    void favoriteChanged();
    void downloadButtonChanged();
    void loadFailedChanged();

protected:
    void onHidden() override { OnHidden(); }

private:
    DurationSelector *durationSelectorObject() const;
    ScrollingBackground *scrollingBackgroundObject() const;
    QCoro::Task<> startPlayer(float overrideLength, QList<class IRemoteAudioTrack *> tracks);
    void updateElapsed();
    void updateFade();
    // The frame loop sleeps between what the steps show: the next whole second of either time
    // label (the slider moves on the frames in between that others ask for), the session's
    // end, the start of the controls' fade; every frame only while they fade or the slider is
    // dragged.
    void scheduleElapsed(double t, double length, bool playing);
    void scheduleFade(double t);
    // Something changed between frames: the steps look at it on the next frame.
    void wakeSteps();
    void setShowingPause(bool pause);
    void setTexts(double t, double r);
    void setSliderValue(double value);
    void setControlsOpacity(double opacity);
    void setShowingSettings(bool showing);
    void setFavorite(bool favorite);
    void setLoadFailed(bool failed);
    bool isFavoriteNow() const;
    double now() const;

    Platform m_platform;
    DataManager *m_data;
    AuthenticationManager *m_account;
    ImageFetcher m_fetchImage;
    SynchronizedMultiAudio *m_multiAudio;
    DurationSelector *m_durationSelector;
    ScrollingBackground *m_scrollingBackground;
    DownloadTrackButton *m_downloadButton;
    ObjectListModel *m_container;
    QList<BackgroundMusicEntry *> m_entries;

    QString m_title, m_description;
    QString m_elapsedText, m_durationText;
    double m_sliderValue = 0.0;
    bool m_showingPause = false;
    double m_controlsOpacity = 1.0;
    double m_fadeOutSeconds = 5.0;
    double m_fadeOutSpeed = 2.0;
    FrameLoop::Wake m_elapsedWake, m_fadeWake;
    bool m_stepsRunning = false;
    QMetaObject::Connection m_elapsedConnection, m_fadeConnection;
    bool m_firstElapsedFrame = false;
    // The step's last run left nothing to follow until it is woken again (see wakeSteps).
    bool m_elapsedIdle = false, m_fadeIdle = false;
    double m_lastTouchTime = 0.0;
    bool m_touching = false;
    bool m_pressedThisFrame = false;
    bool m_showingSettings = false;
    QDateTime m_startTime;
    bool m_useSmallSettings = false;
    bool m_musicPanelVisible = false;
    bool m_durationSelectorVisible = false;
    bool m_favorite = false;
    Meditation *m_meditation = nullptr;
    Background *m_background = nullptr; // the music chosen, for a second load
    bool m_starting = false;
    bool m_loadFailed = false;
    double m_percentageComplete = 0.0;
    bool m_closed = false;
    bool m_cleanedUp = false;
    Clock m_clock;
};

} // namespace dz
