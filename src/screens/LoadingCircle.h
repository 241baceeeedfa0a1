#pragma once
#include "ui/UiElement.h"

#include <QtQml/qqmlregistration.h>

namespace dz {

class FrameLoop;

// The spinning loading indicator: each frame it turns by rotateSpeed x the
// frame's length, in degrees, while it is shown (a hidden one costs no frames).
class LoadingCircle : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its panel")
    Q_PROPERTY(double rotation READ rotation NOTIFY rotationChanged)
    Q_PROPERTY(double rotateSpeed READ rotateSpeed WRITE setRotateSpeed NOTIFY rotateSpeedChanged)
public:
    explicit LoadingCircle(FrameLoop *loop, QObject *parent = nullptr);
    ~LoadingCircle() override;

    double rotation() const { return m_rotation; }
    double rotateSpeed() const { return m_rotateSpeed; }
    void setRotateSpeed(double degreesPerSecond);

signals:
    void rotationChanged();
    void rotateSpeedChanged();

protected:
    void onShown() override;
    void onHidden() override;

private:
    void onFrame();

    FrameLoop *m_loop;
    double m_rotation = 0;
    double m_rotateSpeed = 200;
    bool m_holding = false;
};

} // namespace dz
