#include "NewSessionsCanvas.h"

#include "MeditationEntry.h"
#include "ScreenServices.h"
#include "ui/ObjectListModel.h"

namespace dz {

NewSessionsCanvas::NewSessionsCanvas(const ScreenServices &services, DataManager &data, QObject *parent)
    : UiElement(parent), m_services(services), m_data(data), m_entries(new ObjectListModel(services.frames, this))
{
}

void NewSessionsCanvas::Initialize(const QList<Meditation *> &meditations)
{
    m_entries->DestroyAllChildren();
    for (int i = 0; i < meditations.size() && i < MAX_ENTRIES; ++i) {
        auto *entry = new MeditationEntry(m_services, m_data);
        connect(entry, &MeditationEntry::descriptionRequested, this, &NewSessionsCanvas::descriptionRequested);
        m_entries->append(entry);
        entry->Initialize(*meditations[i], false);
    }
}

void NewSessionsCanvas::close()
{
    // The flow destroys this screen: nothing may run here after the signal.
    emit closeRequested();
}

} // namespace dz
