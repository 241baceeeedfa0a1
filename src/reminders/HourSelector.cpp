#include "HourSelector.h"
#include "ReminderUI.h"

#include "core/Waits.h"
#include "platform/storage/ISettingsStore.h"

#include <cmath>

namespace dz {

namespace {

// Round to nearest, ties to even (the default floating-point rounding mode).
float roundEven(float x)
{
    return std::nearbyintf(x);
}

} // namespace

HourSelector::HourSelector(const dz::Platform &platform, Design design, QObject *parent)
    : QObject(parent), m_platform(platform), m_design(std::move(design))
{
    PrefsVariable = m_design.prefsVariable;
    DefaultIndex = m_design.defaultIndex;
    ToggleRoll = m_design.toggleRoll;
    LockValue = m_design.itemHeight;
}

float HourSelector::contentHeight() const
{
    return float(m_design.topPadding + m_design.bottomPadding) + float(count()) * m_design.itemHeight;
}

int HourSelector::paddingItems() const
{
    return int(roundEven(float(m_design.topPadding) / m_design.itemHeight));
}

float HourSelector::itemStep() const
{
    const float n = float(count());
    const float h = m_design.itemHeight;
    const float H = m_design.viewHeight;
    const float padding = float(m_design.topPadding + m_design.bottomPadding);
    return 1.0f / (n - (H - padding) / h);
}

float HourSelector::normalizedPosition() const
{
    // The container moves up by (content height - view height) from top (v = 1) to bottom (v = 0).
    return 1.0f - m_y / (contentHeight() - m_design.viewHeight);
}

void HourSelector::setNormalizedPosition(float v)
{
    setContainerY((1.0f - v) * (contentHeight() - m_design.viewHeight));
}

void HourSelector::setContainerY(float y)
{
    if (y == m_y)
        return;
    m_y = y;
    emit positionChanged();
}

int HourSelector::GetItemIndex() const
{
    const float s = itemStep();
    const float k = float(paddingItems());
    return int(roundEven((1.0f - normalizedPosition()) / s + 3.0f - k));
}

void HourSelector::SetItemIndex(int index)
{
    const int items = index + paddingItems() - 3;
    setNormalizedPosition(1.0f - itemStep() * float(items));
    LastIndex = index;
}

QString HourSelector::labelAt(int index) const
{
    const int n = count();
    if (n == 0)
        return {};
    return m_design.labels.at(((index % n) + n) % n);
}

int HourSelector::value() const
{
    const int n = count();
    return n == 0 ? 0 : ((GetItemIndex() % n) + n) % n;
}

void HourSelector::SaveValue()
{
    // Truncating remainder: an index of -1 is stored as -1.
    const qint32 stored = GetItemIndex() % count();
    m_platform.settings->setInt(PrefsVariable, stored);
    m_platform.settings->save();
    emit saved(stored);
    if (reminderUI)
        reminderUI->TimeChanged();
}

void HourSelector::CheckForRolling(qint32 current)
{
    if (!RollSelector)
        return;
    const float n = float(count());
    const float lapNow = std::floor(float(current) / n);
    const float lapBefore = std::floor(float(LastIndex) / n);
    if (lapNow > lapBefore)
        RollSelector->queueMove(+1);
    else if (lapNow < lapBefore)
        RollSelector->queueMove(-1);
    LastIndex = GetItemIndex();
}

void HourSelector::queueMove(int movement)
{
    if (m_moving) {
        m_queuedMoves.append(movement);
        return;
    }
    MoveIndex(movement);
}

Steps HourSelector::MoveIndex(int movement)
{
    m_moving = true;
    const int old = GetItemIndex();
    const int next = ToggleRoll ? (old != 1 ? 1 : 0) : old + movement;
    const float target = 1.0f - itemStep() * float(next + paddingItems() - 3);
    FrameLoop *frames = m_platform.frames;
    const double start = frames->realtime();
    const float from = normalizedPosition();
    LastIndex = next;
    for (;;) {
        const float e = float(frames->realtime() - start);
        if (e >= MoveSpeed)
            break;
        setNormalizedPosition(from + (target - from) * (e / MoveSpeed));
        co_await nextFrame(this, frames);
    }
    setNormalizedPosition(target);
    SaveValue();
    // The roll passes on in the direction this wheel moved: from old to its new index. (Checking
    // old against the new index as the last one would roll the next wheel backwards when this
    // wheel is stepped on its own; a wheel that toggles does not mind either way.)
    if (RollSelector) {
        LastIndex = old;
        CheckForRolling(next);
    }
    m_moving = false;
    if (!m_queuedMoves.isEmpty())
        MoveIndex(m_queuedMoves.takeFirst());
}

Steps HourSelector::LockToValue()
{
    FrameLoop *frames = m_platform.frames;
    const quint64 generation = m_dragGeneration;
    const double start = frames->realtime();
    const float from = m_y;
    const float target = roundEven(from / LockValue) * LockValue;
    for (;;) {
        const float e = float(frames->realtime() - start);
        if (e >= LockSpeed)
            break;
        setContainerY(from + (target - from) * (e / LockSpeed));
        co_await nextFrame(this, frames);
        // A new drag took the wheel over: it snaps again when it ends.
        if (generation != m_dragGeneration)
            co_return;
    }
    setContainerY(target);
    SaveValue();
}

Steps HourSelector::SetupValues()
{
    // Layout sizes are known at the end of the frame.
    co_await endOfFrame(this, m_platform.frames);
    SetItemIndex(m_platform.settings->hasKey(PrefsVariable) ? m_platform.settings->getInt(PrefsVariable)
                                                            : DefaultIndex);
}

void HourSelector::beginDrag()
{
    ++m_dragGeneration;
}

void HourSelector::dragTo(float v)
{
    setNormalizedPosition(v);
    CheckForRolling(GetItemIndex());
}

void HourSelector::endDrag()
{
    LockToValue();
}

} // namespace dz
