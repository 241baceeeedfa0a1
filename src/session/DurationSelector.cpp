/*
 * Turns the sideways position of a strip into one of the fixed session lengths. The position m_x
 * is the only state behind index and value; dragging sets it freely, and EndDrag starts a glide
 * that settles it on a multiple of the lock value and then raises OnSelected. The counter m_glide
 * tells a running glide that a newer drag has replaced it.
 */
#include "DurationSelector.h"

#include "core/FrameLoop.h"
#include "core/Steps.h"
#include "core/Waits.h"

#include <cmath>

namespace dz {

namespace {
// Halves go to the even neighbour (the default rounding mode).
double roundHalfEven(double v)
{
    return std::nearbyint(v);
}
} // namespace

DurationSelector::DurationSelector(FrameLoop *frames, QObject *parent) : QObject(parent), m_frames(frames)
{ }

DurationSelector::~DurationSelector() = default;

void DurationSelector::SetContainerX(double x)
{
    setX(x);
}

void DurationSelector::setX(double x)
{
    if (m_x == x)
        return;
    m_x = x;
    emit containerXChanged();
}

// Zero and negative distances are refused because Index and glide divide by this value. The
// position stays put, but index and value depend on both, hence the second signal.
void DurationSelector::SetLockValue(double distance)
{
    if (distance <= 0 || distance == m_lockValue)
        return;
    m_lockValue = distance;
    emit lockValueChanged();
    emit containerXChanged();
}

void DurationSelector::SetLockSpeed(double seconds)
{
    if (seconds < 0 || seconds == m_lockSpeed)
        return;
    m_lockSpeed = seconds;
    emit lockSpeedChanged();
}

int DurationSelector::Index() const
{
    return int(std::abs(roundHalfEven(m_x / m_lockValue)));
}

void DurationSelector::SetIndex(int index)
{
    setX(-m_lockValue * index);
}

// An index past the strip's end, such as 7, gives OTHER_VALUE, 1800.
float DurationSelector::ValueAt(int index)
{
    return index >= 0 && index < VALUE_COUNT ? VALUES[index] : OTHER_VALUE;
}

float DurationSelector::Value() const
{
    return ValueAt(Index());
}

QList<float> DurationSelector::Values() const
{
    return QList<float>(std::begin(VALUES), std::end(VALUES));
}

// Raising the counter makes a running glide stop at its next frame without raising OnSelected.
void DurationSelector::BeginDrag()
{
    ++m_glide;
    setGliding(false);
}

void DurationSelector::EndDrag()
{
    glide(++m_glide);
}

void DurationSelector::Choose(int index)
{
    BeginDrag();
    SetIndex(index);
    EndDrag();
}

Steps DurationSelector::glide(quint64 generation)
{
    FrameLoop *frames = m_frames;
    if (!frames)
        co_return;
    setGliding(true);
    const double startTime = frames->realtime();
    const double start = m_x;
    // With a lock value of 100, -130 settles at -100, -150 at -200 and -250 also at -200, since
    // halves go to even.
    const double end = roundHalfEven(m_x / m_lockValue) * m_lockValue;
    // A lock speed of 0 skips the loop, and with it the division, so the strip jumps straight to
    // its end.
    while (frames->realtime() - startTime < m_lockSpeed) {
        setX(start + (end - start) * (frames->realtime() - startTime) / m_lockSpeed);
        co_await nextFrame(this, frames);
        if (generation != m_glide)
            co_return; // a new drag took the strip
    }
    setX(end);
    setGliding(false);
    emit OnSelected(this, OnDurationSelected{});
}

void DurationSelector::setGliding(bool gliding)
{
    if (m_gliding == gliding)
        return;
    m_gliding = gliding;
    emit glidingChanged();
}

} // namespace dz
