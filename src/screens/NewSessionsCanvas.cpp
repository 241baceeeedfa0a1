/*
 * Fills the list of new sessions and words the line that stands in for it when it is empty.
 * Initialize replaces the old entries and passes on their description requests. The line is worked
 * out after that and again whenever the entry count changes.
 */
#include "NewSessionsCanvas.h"

#include "MeditationEntry.h"
#include "ScreenServices.h"
#include "catalogue/DataManager.h"
#include "ui/ObjectListModel.h"

namespace dz {

NewSessionsCanvas::NewSessionsCanvas(const ScreenServices &services, DataManager &data, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_entries(new ObjectListModel(services.frames, this))
{
    // Entries that remove themselves (offline, files not on the device) go frames later.
    connect(m_entries, &ObjectListModel::countChanged, this, &NewSessionsCanvas::updateEmptyText);
}

void NewSessionsCanvas::updateEmptyText()
{
    QString text;
    // Until the first Initialize is through, a count of 0 only means that nothing has been filled
    // in, so the text stays empty.
    if (m_initialized && m_entries->count() == 0)
        text = !m_data.Online()
            ? QStringLiteral("The new sessions are not on this device yet. They will be here when you are connected.")
            : QStringLiteral("There are no new sessions to show.");
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    emit emptyTextChanged();
}

void NewSessionsCanvas::Initialize(const QList<Meditation *> &meditations)
{
    m_entries->DestroyAllChildren();
    // Of six meditations, the first four get an entry.
    for (int i = 0; i < meditations.size() && i < MAX_ENTRIES; ++i) {
        auto *entry = new MeditationEntry(m_services, m_data);
        connect(entry, &MeditationEntry::descriptionRequested, this, &NewSessionsCanvas::descriptionRequested);
        m_entries->append(entry);
        entry->Initialize(*meditations[i], false);
    }
    m_initialized = true;
    // Called directly because an empty list can leave the count at 0 with no change to signal.
    updateEmptyText();
}

void NewSessionsCanvas::close()
{
    // The flow destroys this screen: nothing may run here after the signal.
    emit closeRequested();
}

} // namespace dz
