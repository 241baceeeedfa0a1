#pragma once
#include "ui/UiElement.h"

#include <QtQml/qqmlregistration.h>

namespace dz {

class FrameLoop;

// The busy overlay: covers the other screens while shown. Its indicator (an arc
// that turns and breathes) is driven each frame by the easing formulas, and
// only while the overlay is shown, so a hidden overlay costs no frames.
class LoadingScreen : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_PROPERTY(double angle READ angle NOTIFY indicatorChanged)
    Q_PROPERTY(double sweep READ sweep NOTIFY indicatorChanged)
public:
    static constexpr float TURN_SECONDS = 1.2f;
    static constexpr float BREATH_SECONDS = 0.9f;

    explicit LoadingScreen(FrameLoop *loop, QObject *parent = nullptr);
    ~LoadingScreen() override;

    double angle() const { return m_angle; }
    // Arc length in degrees, between 30 and 270.
    double sweep() const { return m_sweep; }
    // Positions the indicator for `t` seconds after it appeared.
    void update(double t);

signals:
    void indicatorChanged();

protected:
    void onShown() override;
    void onHidden() override;

private:
    void onFrame();

    FrameLoop *m_loop;
    double m_shownAt = 0;
    double m_angle = 0;
    double m_sweep = 30;
    bool m_holding = false;
};

} // namespace dz
