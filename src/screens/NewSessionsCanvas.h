#pragma once
#include "ui/UiElement.h"

#include <QList>
#include <QtQml/qqmlregistration.h>

namespace dz {

class DataManager;
class Meditation;
class ObjectListModel;
struct ScreenServices;

// Announces recently added meditations at start: up to four entries and a close button.
class NewSessionsCanvas : public dz::UiElement {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen flow")
    Q_MOC_INCLUDE("ui/ObjectListModel.h")
    Q_PROPERTY(dz::ObjectListModel *entries READ entries CONSTANT)
    // Why no entry is listed (none of them on the device while offline); empty while some are.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
public:
    static constexpr int MAX_ENTRIES = 4;

    NewSessionsCanvas(const ScreenServices &services, DataManager &data, QObject *parent = nullptr);

    void Initialize(const QList<Meditation *> &meditations);
    Q_INVOKABLE void close();
    ObjectListModel *entries() const { return m_entries; }
    QString emptyText() const { return m_emptyText; }

signals:
    // The user asked for a meditation's description.
    void descriptionRequested(const QString &meditationId);
    // The user closed the screen.
    void closeRequested();
    void emptyTextChanged();

private:
    void updateEmptyText();

    const ScreenServices &m_services;
    DataManager &m_data;
    ObjectListModel *m_entries;
    QString m_emptyText;
    bool m_initialized = false;
};

} // namespace dz
