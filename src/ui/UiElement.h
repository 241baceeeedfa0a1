#pragma once
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace dz {

// The back end of anything the screen design shows or hides: a screen, a panel,
// a group with an opacity. QML binds `visible` and `opacity` to it; the rules
// (and the fades of the frame clock) write them.
class UiElement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its owner")
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
public:
    explicit UiElement(QObject *parent = nullptr);
    ~UiElement() override;

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    void Show() { setVisible(true); }
    void Hide() { setVisible(false); }

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);

signals:
    void visibleChanged();
    void opacityChanged();

protected:
    // Called after the element became shown or hidden.
    virtual void onShown() { }
    virtual void onHidden() { }

private:
    bool m_visible = true;
    double m_opacity = 1.0;
};

} // namespace dz
