#pragma once
#include "core/Platform.h"
#include "core/Steps.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

namespace dz {

class ReminderUI;

// One wheel picker: a vertically scrolling column of items that snaps to whole
// items, rolls a neighbouring wheel when it is scrolled past an end, and keeps
// its index in the settings store. The scroll position is the container's y
// offset (0 at the top); the normalised position v is 1 at the top and 0 at the
// bottom and may go past either end while the wheel is dragged beyond its items.
// All geometry is 32-bit float, rounded to nearest with ties to even.
class HourSelector : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the reminder panel")
    Q_PROPERTY(QStringList labels READ labels CONSTANT)
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(float itemHeight READ itemHeight CONSTANT)
    Q_PROPERTY(float viewHeight READ viewHeight CONSTANT)
    Q_PROPERTY(int topPadding READ topPadding CONSTANT)
    Q_PROPERTY(int bottomPadding READ bottomPadding CONSTANT)
    Q_PROPERTY(float contentHeight READ contentHeight CONSTANT)
    Q_PROPERTY(float normalizedPosition READ normalizedPosition NOTIFY positionChanged)
    Q_PROPERTY(float containerY READ containerY NOTIFY positionChanged)
    Q_PROPERTY(int currentIndex READ GetItemIndex NOTIFY positionChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY positionChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)
    Q_PROPERTY(bool wraps READ wraps CONSTANT)
    // The item under the selection counted within the wheel (0 to count - 1), for assistive tools.
    Q_PROPERTY(int value READ value NOTIFY positionChanged)
public:
    struct Design {
        QString accessibleName;
        QStringList labels;
        QString prefsVariable;
        qint32 defaultIndex = 0;
        float itemHeight = 100;
        float viewHeight = 700;
        int topPadding = 300;
        int bottomPadding = 300;
        bool toggleRoll = false;
        // Whether the view goes on round the wheel past its ends (a wheel that rolls another does).
        bool wraps = true;
    };

    HourSelector(const dz::Platform &platform, Design design, QObject *parent = nullptr);

    ReminderUI *reminderUI = nullptr;
    float LockValue = 100;
    float LockSpeed = 0.2f;
    float MoveSpeed = 0.1f;
    QString PrefsVariable;
    qint32 DefaultIndex = 0;
    HourSelector *RollSelector = nullptr;
    bool ToggleRoll = false;
    qint32 LastIndex = 0;

    Q_INVOKABLE int GetItemIndex() const;
    Q_INVOKABLE void SetItemIndex(int index);
    void SaveValue();
    void CheckForRolling(qint32 current);
    Steps MoveIndex(int movement);
    Steps LockToValue();
    Steps SetupValues();

    // What the view reports: a drag starts, moves the column (to normalised
    // position v) and ends; the wheel becomes visible; a key moves one item.
    Q_INVOKABLE void beginDrag();
    Q_INVOKABLE void dragTo(float v);
    Q_INVOKABLE void endDrag();
    Q_INVOKABLE void shown() { SetupValues(); }
    // One item per call, however fast they come: a step asked for while the wheel still
    // rolls waits for that roll to end (so does a roll passed on by the neighbour).
    Q_INVOKABLE void stepBy(int movement) { queueMove(movement); }
    void queueMove(int movement);
    // Whether a one-item roll is under way or waiting.
    bool isMoving() const { return m_moving; }

    QStringList labels() const { return m_design.labels; }
    int count() const { return int(m_design.labels.size()); }
    float itemHeight() const { return m_design.itemHeight; }
    float viewHeight() const { return m_design.viewHeight; }
    int topPadding() const { return m_design.topPadding; }
    int bottomPadding() const { return m_design.bottomPadding; }
    float contentHeight() const;
    QString accessibleName() const { return m_design.accessibleName; }
    bool wraps() const { return m_design.wraps; }
    // The label of an index, counted round the wheel (index -1 is the last item).
    Q_INVOKABLE QString labelAt(int index) const;
    QString currentLabel() const { return labelAt(GetItemIndex()); }
    int value() const;

    float normalizedPosition() const;
    void setNormalizedPosition(float v);
    float containerY() const { return m_y; }
    void setContainerY(float y);
    // Change of v per item.
    float itemStep() const;
    // The padding counted in items.
    int paddingItems() const;

signals:
    void positionChanged();
    void saved(int storedIndex);

private:
    dz::Platform m_platform;
    Design m_design;
    float m_y = 0;
    quint64 m_dragGeneration = 0;
    bool m_moving = false;
    QList<int> m_queuedMoves;
};

} // namespace dz
