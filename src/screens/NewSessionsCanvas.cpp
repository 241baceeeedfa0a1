#include "NewSessionsCanvas.h"

#include "MeditationEntry.h"
#include "UserInterfaceManager.h"
#include "ui/ObjectListModel.h"

namespace dz {

NewSessionsCanvas::NewSessionsCanvas(UserInterfaceManager &screens, QObject *parent)
    : UiElement(parent), m_screens(screens), m_entries(new ObjectListModel(screens.services().frames, this))
{
}

void NewSessionsCanvas::Initialize(const QList<Meditation *> &meditations)
{
    m_entries->DestroyAllChildren();
    for (int i = 0; i < meditations.size() && i < MAX_ENTRIES; ++i) {
        auto *entry = new MeditationEntry(m_screens);
        m_entries->append(entry);
        entry->Initialize(*meditations[i], false);
    }
}

void NewSessionsCanvas::close()
{
    // The flow destroys this screen: nothing may run here after the call.
    m_screens.CloseNewSessionsCanvas();
}

} // namespace dz
