/*
 * Prepares the statistics shown after a session and plays their change from old to new values.
 * Initialize takes a snapshot of the account's achievements, writes the earlier values as texts
 * and then waits for the picture. StartAnimations must come after that snapshot, since animate
 * compares the Last and New numbers in it. Texts change through one shared signal, and closing is
 * only requested, by signal.
 */
#include "CongratulationsCanvas.h"

#include "account/AuthenticationManager.h"
#include "catalogue/DataManager.h"
#include "catalogue/model/Meditation.h"
#include "core/FrameLoop.h"
#include "core/Steps.h"
#include "core/Waits.h"

#include <QPointer>
#include <algorithm>

namespace dz {

CongratulationsCanvas::CongratulationsCanvas(FrameLoop *frames, DataManager *data, AuthenticationManager *account,
                                             ImageFetcher fetchImage, QObject *parent)
    : UiElement(parent), m_frames(frames), m_data(data), m_account(account), m_fetchImage(std::move(fetchImage))
{ }

CongratulationsCanvas::~CongratulationsCanvas()
{
    m_picture.free();
}

// Builds the text from the smallest unit up and stops at the first one that suffices. For 2955
// minutes: 2955 % 60 gives 15m, 49 hours % 24 gives 1h, 2955 / 1440 gives 2d, so 2d 1h 15m.
QString CongratulationsCanvas::CreateDayHourMinuteString(qint64 minutes)
{
    QString s = QStringLiteral("%1m").arg(minutes % 60);
    if (minutes < 60)
        return s;
    s = QStringLiteral("%1h %2").arg((minutes / 60) % 24).arg(s);
    if (minutes < MINUTES_IN_DAY)
        return s;
    return QStringLiteral("%1d %2").arg(minutes / MINUTES_IN_DAY).arg(s);
}

QString CongratulationsCanvas::LongestStreakText(qint32 days)
{
    return QStringLiteral("%1 day%2").arg(days).arg(days >= 2 ? QStringLiteral("s") : QString());
}

QCoro::Task<> CongratulationsCanvas::Initialize(const Meditation &meditation)
{
    // The screen may be removed while the picture loads, so members are touched after the wait
    // only if this pointer still holds. The meditation reference is read only before the wait.
    QPointer<CongratulationsCanvas> self(this);
    if (m_account)
        m_achievements = m_account->Achievements();
    m_dayStreaks = QString::number(m_achievements.LastDayStreak);
    m_longestStreaks = LongestStreakText(m_achievements.LastLongestStreak);
    m_totalSessions = QString::number(m_achievements.LastSessions);
    m_mindfulMinutes = CreateDayHourMinuteString(m_achievements.LastMindfulMinutes);
    m_title = m_data ? m_data->GetLocKey(meditation.NameKey()) : QStringLiteral("[%1]").arg(meditation.NameKey());
    emit textsChanged();
    if (!m_fetchImage)
        co_return;
    QCoro::Task<Texture> request = m_fetchImage(meditation.ImageUrl(), meditation.CachedImagePath());
    Texture image = co_await std::move(request);
    if (!self)
        co_return;
    if (image.isPlaceholder())
        m_picture.showShared(image.image());
    else if (image.image())
        m_picture.showOwned(*image.image());
    image.release();
    emit imageChanged();
}

void CongratulationsCanvas::StartAnimations()
{
    animate();
}

Steps CongratulationsCanvas::animate()
{
    // A copy keeps the whole run on one set of numbers. The dz:: is needed because inside the
    // class Achievements names the accessor.
    const dz::Achievements a = m_achievements;
    FrameLoop *frames = m_frames;
    // Day streak: the first pause always comes.
    co_await endOfFrame(this, frames);
    co_await waitSeconds(this, 3.0, frames);
    // A statistic that did not grow is skipped with its pauses, so the next one follows at once.
    // The new text appears half a second into the bounce.
    if (a.LastDayStreak < a.NewDayStreak) {
        emit bounce(DayStreakAnimator);
        co_await waitSeconds(this, 0.5, frames);
        setText(m_dayStreaks, QString::number(a.NewDayStreak));
        co_await waitSeconds(this, 0.5, frames);
    }
    if (a.LastLongestStreak < a.NewLongestStreak) {
        emit bounce(LongestStreaksAnimator);
        co_await waitSeconds(this, 0.5, frames);
        setText(m_longestStreaks, LongestStreakText(a.NewLongestStreak));
        co_await waitSeconds(this, 0.5, frames);
    }
    if (a.LastSessions < a.NewSessions) {
        emit bounce(TotalSessionsAnimator);
        co_await waitSeconds(this, 0.5, frames);
        setText(m_totalSessions, QString::number(a.NewSessions));
        co_await waitSeconds(this, 0.5, frames);
    }
    if (a.LastMindfulMinutes < a.NewMindfulMinutes) {
        emit bounce(MindfulMinutesAnimator);
        co_await waitSeconds(this, 0.25, frames);
        const double endTime = frames->realtime() + 0.4;
        const double n = double(a.NewMindfulMinutes), l = double(a.LastMindfulMinutes);
        // The count starts at 0.6 N + 0.4 L and climbs to N within 0.4 s.
        while (endTime > frames->realtime()) {
            // From 100 to 110 minutes the count begins at 110 - 10 * 0.4 = 106 and shows 108 with
            // 0.2 s left.
            const double shown = n + (l - n) * std::clamp(endTime - frames->realtime(), 0.0, 1.0);
            setText(m_mindfulMinutes, CreateDayHourMinuteString(qint64(shown)));
            co_await nextFrame(this, frames);
        }
        // The loop ends between frames and qint64 cuts fractions off, so the last shown count can
        // fall short of the new value; this sets it exactly.
        setText(m_mindfulMinutes, CreateDayHourMinuteString(a.NewMindfulMinutes));
        co_await waitSeconds(this, 0.25, frames);
    }
    m_animationsDone = true;
    emit animationsDoneChanged();
}

bool CongratulationsCanvas::KeyPressed(int key)
{
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        CloseButton();
        return true;
    }
    return false;
}

// The field is one of the text members, passed by reference. Frames of the count that give the
// same minute raise no signal.
void CongratulationsCanvas::setText(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    emit textsChanged();
}

} // namespace dz
