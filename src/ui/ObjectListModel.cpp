/*
 * Keeps a flat list of owned objects and puts off their deletion to the end of the frame. Marked
 * children gather in m_doomed; the first mark holds the loop and connects one handler to
 * endOfFrame, which then removes the whole batch. Until that moment rows and count stay as they
 * were. clearNow does not wait and resets the model instead.
 */
#include "ObjectListModel.h"

#include "core/FrameLoop.h"

namespace dz {

ObjectListModel::ObjectListModel(FrameLoop *loop, QObject *parent) : QAbstractListModel(parent), m_loop(loop)
{ }

ObjectListModel::~ObjectListModel()
{
    clearNow();
}

void ObjectListModel::append(QObject *child)
{
    const int row = int(m_children.size());
    beginInsertRows({}, row, row);
    child->setParent(this);
    m_children.append(child);
    endInsertRows();
    emit countChanged();
}

void ObjectListModel::removeAtEndOfFrame(QObject *child)
{
    if (!child || !m_children.contains(child))
        return;
    for (const auto &d : m_doomed)
        if (d == child)
            return;
    m_doomed.append(child);
    if (m_flushScheduled || !m_loop)
        return;
    m_flushScheduled = true;
    // Hold the loop so that the end of this frame comes even in an idle app.
    m_loop->acquire();
    connect(m_loop, &FrameLoop::endOfFrame, this, [this] {
        // The handler runs once. The flag drops before the flush, so a removal requested while
        // objects are being deleted schedules a new end of frame.
        disconnect(m_loop, &FrameLoop::endOfFrame, this, nullptr);
        m_flushScheduled = false;
        m_loop->release();
        flushRemovals();
    });
}

void ObjectListModel::DestroyAllChildren()
{
    const auto now = m_children;
    for (QObject *child : now)
        removeAtEndOfFrame(child);
}

void ObjectListModel::flushRemovals()
{
    // Taking the marks out first lets new ones land in a fresh list instead of the one being
    // walked.
    const auto doomed = std::exchange(m_doomed, {});
    bool changed = false;
    for (const auto &child : doomed) {
        // The row is looked up anew for each child because a removal shifts the rows after it:
        // with rows 0 and 1 marked, the second is found at row 0.
        const int row = child ? int(m_children.indexOf(child.data())) : -1;
        if (row < 0)
            continue;
        beginRemoveRows({}, row, row);
        QObject *object = m_children.takeAt(row);
        endRemoveRows();
        // Views dropped the row above; their bindings to the object are guarded.
        delete object;
        changed = true;
    }
    if (changed)
        emit countChanged();
}

void ObjectListModel::clearNow()
{
    if (m_children.isEmpty())
        return;
    beginResetModel();
    // Views see an empty model before the first child is deleted.
    const auto all = std::exchange(m_children, {});
    endResetModel();
    m_doomed.clear();
    qDeleteAll(all);
    emit countChanged();
}

int ObjectListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_children.size());
}

QVariant ObjectListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_children.size() || role != ObjectRole)
        return {};
    return QVariant::fromValue(m_children.at(index.row()));
}

QHash<int, QByteArray> ObjectListModel::roleNames() const
{
    return {{ObjectRole, "object"}};
}

} // namespace dz
