/*
 * Feeds a watch with this item's rectangle in the scene. The item's own size and visibility arrive
 * through the overridden handlers, while links to its ancestors and the window catch changes it
 * gets no call for. These paths end in evaluate, which either reports or tells the watch that the
 * element is lost.
 */
#include "OnScreenProbe.h"

#include "OnScreenWatch.h"

#include <QQuickWindow>

namespace dz {

OnScreenProbe::OnScreenProbe(QQuickItem *parent) : QQuickItem(parent)
{ }

OnScreenProbe::~OnScreenProbe()
{
    // The links go before the base destructor runs, so no ancestor's signal reaches a
    // half-destroyed probe.
    for (const auto &c : m_links)
        disconnect(c);
    if (m_watch)
        m_watch->lost();
}

void OnScreenProbe::setWatch(OnScreenWatch *watch)
{
    if (m_watch == watch)
        return;
    // Without this the old watch would keep the last rectangle as if it were still on screen.
    if (m_watch)
        m_watch->lost();
    m_watch = watch;
    emit watchChanged();
    evaluate();
}

void OnScreenProbe::componentComplete()
{
    QQuickItem::componentComplete();
    rewire();
}

void OnScreenProbe::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemParentHasChanged || change == ItemSceneChange)
        rewire();
    else if (change == ItemVisibleHasChanged)
        evaluate();
}

void OnScreenProbe::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    evaluate();
}

void OnScreenProbe::rewire()
{
    for (const auto &c : m_links)
        disconnect(c);
    m_links.clear();
    // Starts at the parent, since geometryChange covers the item itself. An ancestor that gets
    // another parent rebuilds the links, because the chain above it is then different.
    for (QQuickItem *item = parentItem(); item; item = item->parentItem()) {
        m_links << connect(item, &QQuickItem::xChanged, this, &OnScreenProbe::evaluate)
                << connect(item, &QQuickItem::yChanged, this, &OnScreenProbe::evaluate)
                << connect(item, &QQuickItem::widthChanged, this, &OnScreenProbe::evaluate)
                << connect(item, &QQuickItem::heightChanged, this, &OnScreenProbe::evaluate)
                << connect(item, &QQuickItem::parentChanged, this, &OnScreenProbe::rewire);
    }
    if (QQuickWindow *w = window()) {
        m_links << connect(w, &QWindow::widthChanged, this, &OnScreenProbe::evaluate)
                << connect(w, &QWindow::heightChanged, this, &OnScreenProbe::evaluate);
    }
    evaluate();
}

void OnScreenProbe::evaluate()
{
    // Nothing is sent while the component is still being set up; componentComplete makes the first
    // report through rewire.
    if (!m_watch || !isComponentComplete())
        return;
    QQuickWindow *w = window();
    // A hidden delegate, or one inside a hidden panel, has nothing on screen.
    if (!w || !isVisible()) {
        m_watch->lost();
        return;
    }
    m_watch->report(mapRectToScene(QRectF(0, 0, width(), height())), QSizeF(w->width(), w->height()));
}

} // namespace dz
