#pragma once
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace dz {

// Sizes the direct children of `content` to this item's width: when it starts
// and every time its width changes, each child's Layout.preferredWidth is set
// to the current width. A child that is not in a layout is an error, reported
// through `error` and as a QML warning.
class UpdateChildsPreferredWidth : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *content READ content WRITE setContent NOTIFY contentChanged)
public:
    explicit UpdateChildsPreferredWidth(QQuickItem *parent = nullptr);

    QQuickItem *content() const { return m_content; }
    void setContent(QQuickItem *content);
    // Returns the number of children sized; errors are signalled.
    Q_INVOKABLE int apply();

signals:
    void contentChanged();
    void error(const QString &message);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QPointer<QQuickItem> m_content;
};

} // namespace dz
