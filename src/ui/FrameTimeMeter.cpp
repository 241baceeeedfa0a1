/*
 * Turns the moments at which a window shows its frames into a line of text: the mean and the
 * longest gap over up to 60 recent intervals.
 */
#include "FrameTimeMeter.h"

#include <algorithm>
#include <numeric>

namespace dz {

FrameTimeMeter::FrameTimeMeter(QObject *parent) : QObject(parent)
{ }

void FrameTimeMeter::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    disconnect(m_swapped);
    m_window = window;
    if (window)
        // frameSwapped comes from the render thread: count it on this one.
        m_swapped =
            connect(window, &QQuickWindow::frameSwapped, this, &FrameTimeMeter::frameShown, Qt::QueuedConnection);
    emit windowChanged();
}

void FrameTimeMeter::frameShown()
{
    // The first frame only starts the clock, since an interval needs two.
    if (!m_clock.isValid()) {
        m_clock.start();
        return;
    }
    const double ms = double(m_clock.nsecsElapsed()) / 1e6;
    m_clock.restart();
    m_intervals.push_back(ms);
    // The 61st interval pushes out the oldest, so one slow frame stays in the worst value until 60
    // more have followed.
    if (m_intervals.size() > 60)
        m_intervals.pop_front();
    const double mean = std::accumulate(m_intervals.begin(), m_intervals.end(), 0.0) / double(m_intervals.size());
    const double worst = *std::max_element(m_intervals.begin(), m_intervals.end());
    m_text = QStringLiteral("%1 ms (worst %2)").arg(mean, 0, 'f', 1).arg(worst, 0, 'f', 1);
    emit textChanged();
}

} // namespace dz
