#pragma once
#include <QObject>
#include <QList>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QWindow;

namespace dz {

// Where the keyboard is, for the controls that draw it: the focus ring shows while the user
// works with the keys (the last input was a key press) and hides again at a press of the pointer
// or a touch, so a mouse user never sees a ring; and a control that takes the focus from the
// keys is scrolled into view inside every list or flickable around it.
class KeyboardFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
public:
    explicit KeyboardFocus(QObject *parent = nullptr);

    bool shown() const { return m_shown; }
    // Scrolls each flickable that holds the item (the innermost first) just enough to show
    // the whole item with a margin around it.
    Q_INVOKABLE static void reveal(QQuickItem *item, qreal margin = 8);

signals:
    void shownChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setShown(bool shown);
    void watch(QWindow *window);
    bool m_shown = false;
    // The windows watched, by address only (a window gone is taken out as it goes).
    QList<QObject *> m_watched;
};

} // namespace dz
