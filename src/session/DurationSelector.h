#pragma once
namespace dz {
class Steps;
}

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>

namespace dz {

class FrameLoop;

// Argument of OnSelected; carries nothing.
struct OnDurationSelected { };

// The length of an unguided session: a strip of six values dragged sideways. Its position x
// is 0 at the first value and -i * lockValue at value i; at every end of a drag the strip
// glides to the nearest value in lockSpeed seconds, then OnSelected is raised.
class DurationSelector : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player screen")
    Q_PROPERTY(double containerX READ ContainerX WRITE SetContainerX NOTIFY containerXChanged)
    Q_PROPERTY(double lockValue READ LockValue WRITE SetLockValue NOTIFY lockValueChanged)
    Q_PROPERTY(double lockSpeed READ LockSpeed WRITE SetLockSpeed NOTIFY lockSpeedChanged)
    Q_PROPERTY(int index READ Index WRITE SetIndex NOTIFY containerXChanged)
    Q_PROPERTY(float value READ Value NOTIFY containerXChanged)
    Q_PROPERTY(bool gliding READ Gliding NOTIFY glidingChanged)
    Q_PROPERTY(QList<float> values READ Values CONSTANT)
public:
    static constexpr int VALUE_COUNT = 6;
    static constexpr float VALUES[VALUE_COUNT] = {300, 600, 900, 1800, 3600, 7200};
    static constexpr float OTHER_VALUE = 1800;

    explicit DurationSelector(FrameLoop *frames, QObject *parent = nullptr);
    ~DurationSelector() override;

    double ContainerX() const { return m_x; }
    // The strip's position as the user drags it (the scroll view reports it).
    void SetContainerX(double x);
    double LockValue() const { return m_lockValue; }
    void SetLockValue(double distance);
    double LockSpeed() const { return m_lockSpeed; }
    void SetLockSpeed(double seconds);

    // |x / lockValue| rounded half to even.
    int Index() const;
    // Moves the strip at once to that value; raises nothing.
    void SetIndex(int index);
    float Value() const;
    static float ValueAt(int index);
    QList<float> Values() const;
    bool Gliding() const { return m_gliding; }

    // The scroll view's drag: a new drag takes over from a glide still running.
    Q_INVOKABLE void BeginDrag();
    Q_INVOKABLE void EndDrag();
    // A tap (or Enter) on one value: as if the strip were dragged there and let go.
    Q_INVOKABLE void Choose(int index);

signals:
    void OnSelected(dz::DurationSelector *sender, dz::OnDurationSelected event);
    void containerXChanged();
    void lockValueChanged();
    void lockSpeedChanged();
    void glidingChanged();

private:
    Steps glide(quint64 generation);
    void setX(double x);
    void setGliding(bool gliding);

    QPointer<FrameLoop> m_frames;
    double m_lockValue = 100.0;
    double m_lockSpeed = 0.2;
    double m_x = 0.0;
    bool m_gliding = false;
    quint64 m_glide = 0;
};

} // namespace dz

Q_DECLARE_METATYPE(dz::OnDurationSelected)
