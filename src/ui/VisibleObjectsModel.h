#pragma once
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

namespace dz {

class ObjectListModel;

// The children of an ObjectListModel whose `visible` is true, in order: what a
// grid lays out when hidden entries must leave no gap.
class VisibleObjectsModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its owner")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    explicit VisibleObjectsModel(ObjectListModel *source, QObject *parent = nullptr);
    int count() const { return rowCount(); }
    // Looks at every child's visibility again.
    void refilter();

signals:
    void countChanged();

protected:
    bool filterAcceptsRow(int row, const QModelIndex &parent) const override;
};

} // namespace dz
