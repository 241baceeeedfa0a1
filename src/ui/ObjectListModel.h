#pragma once
#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace dz {

class FrameLoop;

// A container element of the screen design (a row, a grid, a filter bar) as a
// list model of the back ends it holds: QML shows one delegate per child and
// reaches the child as `model.object`. The model owns its children.
// Removal follows the frame: a removed child still counts (and is still listed)
// until the end of the current frame, then it is destroyed.
class ObjectListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by its owner")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Roles { ObjectRole = Qt::UserRole + 1 };

    // loop: whose end of frame removes the children marked to go (none: they go only with
    // DestroyAllChildren or clearNow).
    explicit ObjectListModel(FrameLoop *loop, QObject *parent = nullptr);
    ~ObjectListModel() override;

    int count() const { return int(m_children.size()); }
    QObject *at(int index) const { return m_children.value(index); }
    const QList<QObject *> &children() const { return m_children; }
    template<typename T>
    QList<T *> childrenOf() const
    {
        QList<T *> out;
        for (QObject *o : m_children)
            if (auto *t = qobject_cast<T *>(o))
                out.append(t);
        return out;
    }
    bool contains(const QObject *child) const { return m_children.contains(const_cast<QObject *>(child)); }

    // Takes ownership and appends.
    void append(QObject *child);
    // Schedules one child (or all of them) for removal at the end of the frame.
    void removeAtEndOfFrame(QObject *child);
    void DestroyAllChildren();
    // Removes and destroys at once (teardown).
    void clearNow();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void flushRemovals();

    QPointer<FrameLoop> m_loop;
    QList<QObject *> m_children;
    QList<QPointer<QObject>> m_doomed;
    bool m_flushScheduled = false;
};

// Every direct child of the element is removed at the end of the current frame.
inline void DestroyAllChildren(ObjectListModel &element)
{
    element.DestroyAllChildren();
}

} // namespace dz
