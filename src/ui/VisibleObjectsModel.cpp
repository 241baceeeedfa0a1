/*
 * Filters rows by the visible property of the object behind each one. Nothing here listens to that
 * property; refilter makes the proxy look again.
 */
#include "VisibleObjectsModel.h"

#include "ObjectListModel.h"

namespace dz {

VisibleObjectsModel::VisibleObjectsModel(ObjectListModel *source, QObject *parent) : QSortFilterProxyModel(parent)
{
    setSourceModel(source);
    connect(this, &QAbstractItemModel::rowsInserted, this, &VisibleObjectsModel::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &VisibleObjectsModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &VisibleObjectsModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &VisibleObjectsModel::countChanged);
}

void VisibleObjectsModel::refilter()
{
    invalidateFilter();
    // Sent even if the number of rows stayed the same.
    emit countChanged();
}

bool VisibleObjectsModel::filterAcceptsRow(int row, const QModelIndex &) const
{
    // The unchecked cast relies on the source staying the ObjectListModel given to the
    // constructor.
    auto *source = static_cast<ObjectListModel *>(sourceModel());
    QObject *object = source->at(row);
    return object && object->property("visible").toBool();
}

} // namespace dz
