/*
 * Runs one meditation session on the player screen: audio, time labels, fading controls and the
 * report at its end. Initialize resets the session state, hooks two steps to the frame loop and
 * starts loading the audio without waiting for it. updateElapsed moves the labels and slider and
 * ends the session, updateFade dims the controls, and each books only the frames it needs, so
 * whatever changes their input must call wakeSteps. Close reports a session once and OnHidden
 * cleans up once; Initialize rearms both.
 */
#include "MeditationCanvas.h"
#include "BackgroundMusicEntry.h"
#include "DurationSelector.h"
#include "ScrollingBackground.h"
#include "SessionLog.h"

#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "catalogue/model/Background.h"
#include "catalogue/model/Meditation.h"
#include "core/IManager.h"
#include "media/BufferedAudio.h"
#include "media/DownloadTrackButton.h"
#include "media/SynchronizedMultiAudio.h"
#include "platform/system/IAnalytics.h"
#include "ui/ObjectListModel.h"

#include <QPixmapCache>
#include <algorithm>
#include <cmath>

namespace dz {

MeditationCanvas::MeditationCanvas(const Platform &platform, DataManager *data, AuthenticationManager *account,
                                   ImageFetcher fetchImage, const KeptAudioFiles *kept, QObject *parent)
    : UiElement(parent), m_platform(platform), m_data(data), m_account(account), m_fetchImage(fetchImage),
      m_multiAudio(new SynchronizedMultiAudio(platform, kept, 2, this)),
      m_durationSelector(new DurationSelector(platform.frames, this)),
      m_scrollingBackground(new ScrollingBackground(platform.frames, fetchImage, platform.tasks, this)),
      m_downloadButton(new DownloadTrackButton(this)), m_container(new ObjectListModel(platform.frames, this)),
      m_elapsedWake(platform.frames), m_fadeWake(platform.frames), m_clock([] { return QDateTime::currentDateTime(); })
{
    takeSingletonPlace(Instance, this);
    // The first slot plays the voice, as the meditation leads the list given to startPlayer, so
    // the download button belongs to the meditation and not to the music.
    m_multiAudio->Audios().first()->SetDownloadTrackButton(m_downloadButton);
    connect(m_downloadButton, &DownloadTrackButton::stateChanged, this, &MeditationCanvas::downloadButtonChanged);
    // The new length reaches the audio only when the strip has come to rest, not while it is being
    // dragged.
    connect(m_durationSelector, &DurationSelector::OnSelected, this,
            [this] { m_multiAudio->SetOverrideClipLength(m_durationSelector->Value()); });
    // Plays, pauses, a session that starts or a new length: the labels look again.
    connect(m_multiAudio, &SynchronizedMultiAudio::stateChanged, this, &MeditationCanvas::wakeSteps);
    connect(m_multiAudio, &SynchronizedMultiAudio::overrideClipLengthChanged, this, &MeditationCanvas::wakeSteps);
}

MeditationCanvas::~MeditationCanvas()
{
    // Covers a screen deleted without being hidden first; after an earlier OnHidden this does
    // nothing.
    OnHidden();
    releaseSingletonPlace(Instance, this);
}

// Minutes are not folded into hours: 65.9 gives 01:05 and 7200 gives 120:00. Negative times count
// as 0.
QString MeditationCanvas::FormatTime(double seconds)
{
    const qint64 whole = qint64(std::floor(std::max(seconds, 0.0)));
    return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QCoro::Task<> MeditationCanvas::LoadBackground(const Meditation &meditation)
{
    co_await m_scrollingBackground->Initialize(meditation);
}

// Expects the meditation and background to outlive the session, as only their pointers are kept. A
// null meditation leaves the screen as it was.
void MeditationCanvas::Initialize(Meditation *meditation, Background *background)
{
    if (!meditation)
        return;
    m_percentageComplete = 0.0;
    m_meditation = meditation;
    m_startTime = m_clock();
    m_closed = false;
    m_cleanedUp = false;
    m_background = background;
    setLoadFailed(false);
    const bool unguided = meditation->IsUnguided();
    SetupBackgroundMusic(unguided, meditation->defaultBackgroundAudio);
    setShowingPause(true);
    m_title = m_data ? m_data->GetLocKey(meditation->NameKey()) : QStringLiteral("[%1]").arg(meditation->NameKey());
    m_description = m_data ? m_data->GetLocKey(meditation->DescriptionKey())
                           : QStringLiteral("[%1]").arg(meditation->DescriptionKey());
    setControlsOpacity(1.0);
    m_lastTouchTime = now();
    setShowingSettings(false);
    m_useSmallSettings = unguided;
    setFavorite(isFavoriteNow());

    // Makes the next elapsed step write the labels even though the audio is not playing yet.
    m_firstElapsedFrame = true;
    m_elapsedIdle = m_fadeIdle = false;
    // Connects only once: a second session started before Cleanup would otherwise run both steps
    // twice per frame.
    if (!m_stepsRunning) {
        m_stepsRunning = true;
        m_elapsedConnection = connect(m_platform.frames, &FrameLoop::frame, this, &MeditationCanvas::updateElapsed);
        m_fadeConnection = connect(m_platform.frames, &FrameLoop::frame, this, &MeditationCanvas::updateFade);
    }
    wakeSteps();

    m_durationSelectorVisible = unguided;
    emit meditationChanged();
    if (unguided) {
        // Index 3 is 1800 seconds, half an hour. SetIndex raises no OnSelected, so the length goes
        // to startPlayer directly.
        m_durationSelector->SetIndex(3);
        startPlayer(m_durationSelector->Value(), {meditation});
    } else {
        // The order matters: the voice takes slot 0 and the music slot 1, the slot where
        // SelectBackgroundMusic later swaps tracks.
        QList<IRemoteAudioTrack *> tracks{meditation};
        if (background)
            tracks.append(background);
        else
            qCInfo(lcSession) << "meditation" << meditation->id << "has no default background; the voice plays alone";
        startPlayer(-1.0f, tracks);
    }
}

// Runs on after its callers return; playerStarted tells how the load ended. m_starting is true
// meanwhile and keeps Retry from starting a second load.
QCoro::Task<> MeditationCanvas::startPlayer(float overrideLength, QList<IRemoteAudioTrack *> tracks)
{
    QPointer<MeditationCanvas> self(this);
    m_starting = true;
    try {
        QCoro::Task<bool> starting = m_multiAudio->Initialize(overrideLength, std::move(tracks));
        const bool hasVoice = co_await std::move(starting);
        // The screen may have been deleted during the load, so no member is touched before this
        // check.
        if (!self)
            co_return;
        m_starting = false;
        if (!hasVoice)
            qCCritical(lcSession) << "meditation" << MeditationId() << "could not be loaded; nothing plays";
        // A session closed while it was loading is not shown as failed.
        setLoadFailed(!hasVoice && !m_closed);
        // Nothing plays, so the button offers to play: its press loads the session again.
        if (m_loadFailed)
            setShowingPause(false);
        emit playerStarted(hasVoice);
    } catch (const std::exception &e) {
        if (self)
            m_starting = false;
        qCCritical(lcSession) << "the session did not start:" << e.what();
    }
}

QString MeditationCanvas::LoadFailedText() const
{
    return QStringLiteral("This session could not be loaded. Check your connection and try again.");
}

// Does something only after a failed load, with no other load under way and the session still
// open. It takes the length and music chosen by now, not those of the first try, while m_startTime
// stays as Initialize set it.
void MeditationCanvas::Retry()
{
    if (!m_loadFailed || m_starting || m_closed || !m_meditation)
        return;
    qCInfo(lcSession) << "loading meditation" << MeditationId() << "again";
    setLoadFailed(false);
    setShowingPause(true);
    m_firstElapsedFrame = true;
    m_elapsedIdle = false;
    if (m_meditation->IsUnguided()) {
        startPlayer(m_durationSelector->Value(), {m_meditation});
    } else {
        QList<IRemoteAudioTrack *> tracks{m_meditation};
        if (m_background)
            tracks.append(m_background);
        startPlayer(-1.0f, tracks);
    }
}

// Rebuilds the music list with the selected track first: for A, B, C with B selected the order is
// B, A, C. An unguided session, or one without a data manager, gets an empty list.
void MeditationCanvas::SetupBackgroundMusic(bool isUnguided, const QString &selectedBackground)
{
    // The old entries go at the end of the frame, with their pictures.
    m_container->DestroyAllChildren();
    // Only the pointers go here; the model disposes of the entries themselves.
    m_entries.clear();
    m_musicPanelVisible = !isUnguided;
    if (isUnguided || !m_data) {
        emit meditationChanged();
        return;
    }
    for (Background &background : m_data->GetBackgrounds()) {
        auto *entry = new BackgroundMusicEntry(this);
        const bool selected = background.id == selectedBackground;
        // The entry keeps the address of this element, so the data manager's list must stay in
        // place as long as the entries do.
        entry->Initialize(&background, m_data->GetLocKey(background.TitleKey()), selected, m_fetchImage);
        connect(entry, &BackgroundMusicEntry::pressed, this, &MeditationCanvas::SelectBackgroundMusic);
        if (selected)
            m_entries.prepend(entry);
        else
            m_entries.append(entry);
    }
    for (BackgroundMusicEntry *entry : std::as_const(m_entries))
        m_container->append(entry);
    emit meditationChanged();
}

ObjectListModel *MeditationCanvas::BackgroundEntriesModel() const
{
    return m_container;
}

// Marks the entry by id, remembers the choice so that Retry uses it, and replaces the track in
// slot 1 while the voice keeps its own slot.
void MeditationCanvas::SelectBackgroundMusic(Background *background)
{
    if (!background)
        return;
    for (BackgroundMusicEntry *entry : std::as_const(m_entries))
        entry->ToggleSelection(entry->BackgroundId() == background->id);
    m_background = background;
    m_multiAudio->ChangeTrack(background, 1);
}

void MeditationCanvas::updateElapsed()
{
    // Paused, nothing here moves until the audio's state changes or the user acts, and each
    // of those wakes the step (wakeSteps): the frames that the picture's pan brings meanwhile
    // do not read the mixer again for a result that cannot change.
    if (m_elapsedIdle)
        return;
    const double t = std::max(double(m_multiAudio->CurrentTime()), 0.0);
    const double length = m_multiAudio->ClipLength();
    const double r = std::max(length - t, 0.0);
    const bool playing = m_multiAudio->Playing();
    if (m_firstElapsedFrame || playing || m_multiAudio->EditingElapsedTime())
        setTexts(t, r); // while paused or waiting the texts stand still
    m_firstElapsedFrame = false;
    // The next wake and the idle flag are settled before the end check below, because Close may
    // delete this object.
    scheduleElapsed(t, length, playing);
    m_elapsedIdle = !playing && !m_multiAudio->EditingElapsedTime();
    // Without a known length there is no fraction to show, and the division further down would be
    // by zero.
    if (length <= 0) {
        setSliderValue(0.0);
        return;
    }
    // While paused the slider keeps the place the user gave it, and no progress is counted.
    if (!playing)
        return;
    const double value = std::clamp(t / length, 0.0, 1.0);
    setSliderValue(value);
    // Progress is the furthest point reached, so rewinding does not lower it.
    m_percentageComplete = std::max(m_percentageComplete, value);
    // The same as value >= (length - 0.5) / length, without the division's rounding, so the
    // session stops on the frame whose clock reaches that point.
    if (t >= length - END_EARLY_SECONDS) {
        m_multiAudio->Stop();
        setShowingPause(false);
        // The session stops half a second early, at 599.5 of 600 seconds, where the fraction is
        // still below 1; a session played to its end must report full progress.
        m_percentageComplete = 1.0;
        emit sliderValueChanged();
        Close(true); // may remove this screen: nothing after it
    }
}

void MeditationCanvas::updateFade()
{
    // Faded out, the controls stay so until a touch, a press, the settings or new fade times,
    // and each of those wakes the step.
    if (m_fadeIdle)
        return;
    const double t = now();
    if (!m_touching && !m_pressedThisFrame && !m_showingSettings) {
        // m_fadeOutSpeed is a duration in seconds. With a delay of 3 and a speed of 2, the opacity
        // is 1 until 3 s after the last touch, 0.5 at 4 s and 0 from 5 s on.
        setControlsOpacity(1.0 - std::clamp((t - m_fadeOutSeconds - m_lastTouchTime) / m_fadeOutSpeed, 0.0, 1.0));
    } else {
        setControlsOpacity(1.0);
        m_lastTouchTime = t;
    }
    // A press counts for one step only; that step has already restarted the delay through
    // m_lastTouchTime.
    m_pressedThisFrame = false;
    scheduleFade(t);
    // Uses the touch time as updated above, so a step that has just seen a press does not go idle.
    m_fadeIdle = !m_touching && !m_showingSettings && t >= m_lastTouchTime + m_fadeOutSeconds + m_fadeOutSpeed;
}

// Books the next frame at which a label or the session's end can change, instead of drawing every
// frame. During an edit of the elapsed time the labels follow the user, so every frame is needed.
void MeditationCanvas::scheduleElapsed(double t, double length, bool playing)
{
    if (m_multiAudio->EditingElapsedTime())
        return m_elapsedWake.everyFrame();
    if (!playing || length <= 0)
        return m_elapsedWake.none(); // a play, a start or a new length wakes the step again
    // The elapsed label turns at the next whole second of t, the remaining one when
    // length - t falls below its whole seconds; the session ends half a second early.
    const double r = std::max(length - t, 0.0);
    // With t = 10.1 and length = 600.4, the elapsed label turns at 11, the remaining one at 600.4
    // - 590 = 10.4 and the end comes at 599.9. The least is 10.4, so the wake is due in 0.301 s.
    const double due = std::min({std::floor(t) + 1.0, length - std::floor(r), length - END_EARLY_SECONDS});
    // A moment after, so that the frame surely sees the new second; never sooner than a
    // frame, should the audio clock stand still.
    constexpr double justAfter = 1e-3, frameSeconds = 1.0 / 60.0;
    m_elapsedWake.at(now() + std::max(due - t + justAfter, frameSeconds));
}

void MeditationCanvas::scheduleFade(double t)
{
    // A pointer held down or the open settings keep the controls up; letting go wakes the step.
    if (m_touching || m_showingSettings)
        return m_fadeWake.none();
    // One wake at the start of the fade is enough while the controls stand still; only the fade
    // itself needs every frame.
    const double fadeStart = m_lastTouchTime + m_fadeOutSeconds;
    if (t < fadeStart)
        m_fadeWake.at(fadeStart);
    else if (t < fadeStart + m_fadeOutSpeed)
        m_fadeWake.everyFrame();
    else
        m_fadeWake.none();
}

// Both flags must be cleared as well as the frames booked, since an idle step returns at once on
// any frame. Before Initialize and after Cleanup no frames are booked.
void MeditationCanvas::wakeSteps()
{
    m_elapsedIdle = m_fadeIdle = false;
    if (!m_stepsRunning)
        return;
    m_elapsedWake.soon();
    m_fadeWake.soon();
}

// Logs the progress, credits the time to the account and asks for the screen's end, in that order,
// so the account is updated before the receiver of EndMeditation can read its achievements.
void MeditationCanvas::Close(bool showAchievements)
{
    // One count per session, however many closes come before the screen goes.
    if (m_closed || !m_meditation)
        return;
    // Set before anything is called, so that a close coming back from a receiver is ignored.
    m_closed = true;
    const double minutes = double(m_startTime.msecsTo(m_clock())) / 60000.0;
    // The time is taken from the start to the close, pauses included. 12.5 minutes count as 12 and
    // 13.5 as 14.
    const qint64 wholeMinutes = qint64(std::nearbyint(minutes)); // halves to even
    if (m_platform.analytics)
        m_platform.analytics->LogEvent(
            QStringLiteral("EndMeditation"),
            {{QStringLiteral("id"), m_meditation->id}, {QStringLiteral("progress"), float(m_percentageComplete)}});
    if (m_account)
        m_account->UpdateAchievements(wholeMinutes, m_meditation->id, m_title);
    // Progress must exceed 0.9 for the first argument to be true; exactly 0.9 is not enough. The
    // emit comes last because a receiver may remove this screen.
    emit EndMeditation(m_percentageComplete > 0.9, m_meditation, showAchievements);
}

bool MeditationCanvas::DownloadIconKept() const
{
    return m_downloadButton->UsesDownloadFont();
}

bool MeditationCanvas::DownloadedCheckMark() const
{
    return m_downloadButton->DownloadedCheckMarkVisible();
}

void MeditationCanvas::PressDownloadButton()
{
    m_downloadButton->Press();
}

void MeditationCanvas::Cleanup()
{
    disconnect(m_elapsedConnection);
    disconnect(m_fadeConnection);
    // Lets the next Initialize connect the steps again, and turns the bookings in wakeSteps off
    // until then.
    m_stepsRunning = false;
    m_elapsedWake.none();
    m_fadeWake.none();
    // This cache is shared by the whole application, so pixmaps cached by other screens are
    // dropped too.
    QPixmapCache::clear();
}

void MeditationCanvas::OnHidden()
{
    // Once per session: the slots' clean-up deletes cache files and must not run twice.
    if (m_cleanedUp)
        return;
    m_cleanedUp = true;
    // The steps stop before the audio is taken down, so no frame reads the mixer halfway through,
    // and state changes raised by the clean-up book no frames.
    Cleanup();
    m_multiAudio->Cleanup();
    for (BufferedAudio *slot : m_multiAudio->Audios())
        slot->Cleanup();
    m_scrollingBackground->Hide();
}

void MeditationCanvas::PlayPause()
{
    // A session that could not load has nothing to pause: play means loading it again.
    if (m_loadFailed)
        return Retry();
    if (m_multiAudio->UserPlaying()) {
        m_multiAudio->Pause(true, true);
        setShowingPause(false);
    } else {
        m_multiAudio->UnPause(true);
        setShowingPause(true);
    }
}

void MeditationCanvas::Rewind()
{
    m_multiAudio->UpdateElapsedTime(m_multiAudio->CurrentTime() - float(SKIP_SECONDS));
    // The next wake was worked out from the old position, so it has to be booked anew.
    wakeSteps();
}

void MeditationCanvas::FastForward()
{
    m_multiAudio->UpdateElapsedTime(m_multiAudio->CurrentTime() + float(SKIP_SECONDS));
    wakeSteps();
}

void MeditationCanvas::OpenSettings()
{
    // The state changes before the animation is asked for, so a receiver of the signal already
    // reads the panel as open.
    setShowingSettings(true);
    emit settingsAnimation(m_useSmallSettings ? QStringLiteral("Show Small Settings")
                                              : QStringLiteral("Show Settings"));
}

void MeditationCanvas::CloseSettings()
{
    setShowingSettings(false);
    emit settingsAnimation(m_useSmallSettings ? QStringLiteral("Hide Small Settings")
                                              : QStringLiteral("Hide Settings"));
}

void MeditationCanvas::StartEditElapsedTime()
{
    m_multiAudio->StartEditElapsedTime();
}

void MeditationCanvas::EndEditElapsedTime()
{
    m_multiAudio->EndEditElapsedTime();
}

void MeditationCanvas::SetSliderValue(double value)
{
    setSliderValue(std::clamp(value, 0.0, 1.0));
    m_multiAudio->UpdateElapsedTimePercent(float(value));
    // When paused, the elapsed step is idle; the wake lets it run, and an edit still under way
    // then keeps it running so the labels follow the slider.
    wakeSteps();
}

void MeditationCanvas::ToggleFavorite()
{
    if (!m_meditation || !m_account)
        return;
    m_account->SetFavorite(m_meditation->id, !isFavoriteNow());
    // Reads the result back from the account instead of assuming the change took effect.
    setFavorite(isFavoriteNow());
}

void MeditationCanvas::SetTouching(bool touching)
{
    m_touching = touching;
    // A tap that begins and ends between two frames would leave m_touching false by the next step;
    // this flag still brings the controls back.
    if (touching)
        m_pressedThisFrame = true;
    else
        m_lastTouchTime = now(); // the fade counts from letting go
    wakeSteps();
}

void MeditationCanvas::Pressed()
{
    m_pressedThisFrame = true;
    wakeSteps();
}

bool MeditationCanvas::KeyPressed(int key)
{
    // Any key, even one not handled below, brings the faded controls back. The return value tells
    // the caller whether the key was used.
    Pressed();
    switch (key) {
    case Qt::Key_Space:
        PlayPause();
        return true;
    case Qt::Key_Left:
        Rewind();
        return true;
    case Qt::Key_Right:
        FastForward();
        return true;
    case Qt::Key_Escape:
        // An open settings panel closes first.
        if (m_showingSettings)
            CloseSettings();
        else
            CloseButton(); // may remove this screen
        return true;
    default:
        return false;
    }
}

QString MeditationCanvas::MeditationId() const
{
    return m_meditation ? m_meditation->id : QString();
}

QString MeditationCanvas::PlayPauseText() const
{
    bool ok = false;
    // The two texts hold a code point in hexadecimal; one that does not parse gives an empty
    // string.
    const uint code = (m_showingPause ? PauseText : PlayText).toUInt(&ok, 16);
    return ok ? QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1) : QString();
}

void MeditationCanvas::SetFadeTimes(double fadeOutSeconds, double fadeOutSpeed)
{
    m_fadeOutSeconds = fadeOutSeconds;
    // updateFade divides by this value, so zero or less becomes a tiny positive time and the
    // controls vanish practically at once.
    m_fadeOutSpeed = fadeOutSpeed > 0 ? fadeOutSpeed : 1e-6;
    wakeSteps();
}

DurationSelector *MeditationCanvas::durationSelectorObject() const
{
    return m_durationSelector;
}

ScrollingBackground *MeditationCanvas::scrollingBackgroundObject() const
{
    return m_scrollingBackground;
}

void MeditationCanvas::setShowingPause(bool pause)
{
    if (m_showingPause == pause)
        return;
    m_showingPause = pause;
    emit playPauseChanged();
}

void MeditationCanvas::setTexts(double t, double r)
{
    const QString elapsed = FormatTime(t), remaining = FormatTime(r);
    // Compares the formatted texts, not the times, so frames within the same second raise no
    // signal.
    if (elapsed == m_elapsedText && remaining == m_durationText)
        return;
    m_elapsedText = elapsed;
    m_durationText = remaining;
    emit timeTextsChanged();
}

void MeditationCanvas::setSliderValue(double value)
{
    if (m_sliderValue == value)
        return;
    m_sliderValue = value;
    emit sliderValueChanged();
}

void MeditationCanvas::setControlsOpacity(double opacity)
{
    if (m_controlsOpacity == opacity)
        return;
    m_controlsOpacity = opacity;
    emit controlsOpacityChanged();
}

void MeditationCanvas::setShowingSettings(bool showing)
{
    if (m_showingSettings == showing)
        return;
    m_showingSettings = showing;
    // Opening needs no such stamp, because updateFade renews the touch time while the panel is
    // open.
    if (!showing)
        m_lastTouchTime = now(); // the fade counts from the panel's closing
    wakeSteps();
    emit showingSettingsChanged();
}

void MeditationCanvas::setLoadFailed(bool failed)
{
    if (m_loadFailed == failed)
        return;
    m_loadFailed = failed;
    emit loadFailedChanged();
}

void MeditationCanvas::setFavorite(bool favorite)
{
    if (m_favorite == favorite)
        return;
    m_favorite = favorite;
    emit favoriteChanged();
}

// Without a meditation, an account or a favourites list, nothing counts as a favourite.
bool MeditationCanvas::isFavoriteNow() const
{
    if (!m_meditation || !m_account || !m_account->Favorites())
        return false;
    return m_account->Favorites()->favoriteMeditations->contains(m_meditation->id);
}

// Touches, fades and booked wakes share this frame-loop clock and may be compared with each other;
// m_clock gives the date and time and serves only the session's length.
double MeditationCanvas::now() const
{
    return m_platform.frames->realtime();
}

} // namespace dz
