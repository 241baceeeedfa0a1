#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>
#include <deque>

namespace dz {

// For developers: the time between the window's last frames, as a line of text.
// It only listens, so it never makes the window draw.
class FrameTimeMeter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
public:
    explicit FrameTimeMeter(QObject *parent = nullptr);

    QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);
    QString text() const { return m_text; }
    // One frame was shown (the window's frameSwapped, on this thread).
    void frameShown();

signals:
    void windowChanged();
    void textChanged();

private:
    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_swapped;
    QElapsedTimer m_clock;
    std::deque<double> m_intervals;
    double m_worst = 0;
    QString m_text = QStringLiteral("waiting for a frame");
};

} // namespace dz
