/*
 * Writes this item's width into the Layout.preferredWidth of each direct child of the content
 * item. apply does the work; it runs on completion and, from then on, when the content or the
 * width changes. A child added later keeps its own width until apply runs again.
 */
#include "UpdateChildsPreferredWidth.h"

#include <QQmlContext>
#include <QQmlInfo>
#include <QQmlProperty>

namespace dz {

UpdateChildsPreferredWidth::UpdateChildsPreferredWidth(QQuickItem *parent) : QQuickItem(parent)
{ }

void UpdateChildsPreferredWidth::setContent(QQuickItem *content)
{
    if (m_content == content)
        return;
    m_content = content;
    emit contentChanged();
    // Before completion the width may not be final; componentComplete makes the first pass.
    if (isComponentComplete())
        apply();
}

void UpdateChildsPreferredWidth::componentComplete()
{
    QQuickItem::componentComplete();
    apply();
}

void UpdateChildsPreferredWidth::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (isComponentComplete() && newGeometry.width() != oldGeometry.width())
        apply();
}

int UpdateChildsPreferredWidth::apply()
{
    if (!m_content)
        return 0;
    int sized = 0;
    for (QQuickItem *child : m_content->childItems()) {
        // The attached name Layout is resolved through the imports of the child's own context.
        QQmlProperty preferred(child, QStringLiteral("Layout.preferredWidth"), qmlContext(child));
        if (!preferred.isValid() || !preferred.write(width())) {
            const QString message =
                QStringLiteral("%1 has no layout element to size")
                    .arg(child->objectName().isEmpty() ? QString::fromLatin1(child->metaObject()->className())
                                                       : child->objectName());
            qmlWarning(this) << message;
            emit error(message);
            continue;
        }
        ++sized;
    }
    return sized;
}

} // namespace dz
