/*
 * Advances a rotation angle on each frame while visible, and holds the frame loop between onShown
 * and onHidden, with m_holding pairing each acquire with one release.
 */
#include "LoadingCircle.h"

#include "core/FrameLoop.h"

#include <cmath>

namespace dz {

LoadingCircle::LoadingCircle(FrameLoop *loop, QObject *parent) : UiElement(parent), m_loop(loop)
{
    connect(loop, &FrameLoop::frame, this, &LoadingCircle::onFrame);
    setVisible(false);
}

LoadingCircle::~LoadingCircle()
{
    // Destroyed while shown, the circle still owes the loop its release.
    if (m_holding && m_loop)
        m_loop->release();
}

void LoadingCircle::setRotateSpeed(double degreesPerSecond)
{
    if (m_rotateSpeed == degreesPerSecond)
        return;
    m_rotateSpeed = degreesPerSecond;
    emit rotateSpeedChanged();
}

void LoadingCircle::onShown()
{
    if (!m_holding) {
        m_holding = true;
        m_loop->acquire();
    }
}

void LoadingCircle::onHidden()
{
    if (m_holding) {
        m_holding = false;
        m_loop->release();
    }
}

void LoadingCircle::onFrame()
{
    if (!isVisible())
        return;
    // Wraps at a full turn: at 200 degrees per second, a 0.1 s frame takes 350 to 10.
    m_rotation = std::fmod(m_rotation + m_rotateSpeed * m_loop->frameDelta(), 360.0);
    emit rotationChanged();
}

} // namespace dz
