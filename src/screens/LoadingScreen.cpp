/*
 * Works out the indicator's angle and arc length from the time since it was shown instead of
 * adding up steps, so uneven frames cause no drift.
 */
#include "LoadingScreen.h"

#include "core/FrameLoop.h"
#include "ui/SimpleTween.h"

#include <cmath>

namespace dz {

LoadingScreen::LoadingScreen(FrameLoop *loop, QObject *parent) : UiElement(parent), m_loop(loop)
{
    connect(loop, &FrameLoop::frame, this, &LoadingScreen::onFrame);
    // An overlay that is already visible starts its clock and its hold on the loop here.
    if (isVisible())
        onShown();
}

LoadingScreen::~LoadingScreen()
{
    if (m_holding && m_loop)
        m_loop->release();
}

void LoadingScreen::onShown()
{
    m_shownAt = m_loop->realtime();
    update(0);
    if (!m_holding) {
        m_holding = true;
        m_loop->acquire();
    }
}

void LoadingScreen::onHidden()
{
    if (m_holding) {
        m_holding = false;
        m_loop->release();
    }
}

void LoadingScreen::onFrame()
{
    if (isVisible())
        update(m_loop->realtime() - m_shownAt);
}

void LoadingScreen::update(double t)
{
    // Reduced as a double before the cast, so a long wait loses no precision. At t = 1.5 the turn
    // is 0.3 s in, giving 90 degrees, and the breath is 0.6 s into its shrinking half.
    const float turn = float(std::fmod(t, double(TURN_SECONDS)));
    m_angle = SimpleTween::Linear(turn, 0.0f, 360.0f, TURN_SECONDS);
    // The arc grows with an ease-out and shrinks with an ease-in, one breath each way.
    const float breath = float(std::fmod(t, 2.0 * BREATH_SECONDS));
    m_sweep = breath < BREATH_SECONDS ? SimpleTween::EaseOutQuat(breath, 30.0f, 270.0f, BREATH_SECONDS)
                                      : SimpleTween::EaseInQuat(breath - BREATH_SECONDS, 270.0f, 30.0f, BREATH_SECONDS);
    emit indicatorChanged();
}

} // namespace dz
