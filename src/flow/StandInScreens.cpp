/*
 * Gives the flow the smallest screens that meet its interfaces: loading finishes at once,
 * Initialize keeps at most what it was handed, and the closing calls go straight to
 * UserInterfaceManager::Instance, doing nothing when there is none.
 */
#include "StandInScreens.h"

#include "UserInterfaceManager.h"
#include "catalogue/DataManager.h"

namespace dz {

QCoro::Task<> StandInPlayer::LoadBackground(const Meditation &)
{
    co_return;
}

void StandInPlayer::Initialize(Meditation &meditation, Background *background)
{
    m_meditation = &meditation;
    m_background = background;
    // Without a catalogue the meditation's id serves as the title.
    m_title = DataManager::Instance ? DataManager::Instance->GetLocKey(meditation.NameKey()) : meditation.id;
    emit initialized();
}

void StandInPlayer::finish(bool completed)
{
    // Passes completed twice: finish(true) asks for both the review and the achievements,
    // finish(false) for neither. Before Initialize there is no meditation to name, so the player
    // is just closed.
    if (UserInterfaceManager::Instance && m_meditation)
        UserInterfaceManager::Instance->EndMeditation(completed, m_meditation->id, completed);
    else if (UserInterfaceManager::Instance)
        UserInterfaceManager::Instance->CloseMeditation();
}

QCoro::Task<> StandInCongratulations::Initialize(const Meditation &)
{
    co_return;
}

void StandInCongratulations::close()
{
    if (UserInterfaceManager::Instance)
        UserInterfaceManager::Instance->CloseCongratulationsScreen();
}

void StandInWelcome::ShowLogin()
{
    m_login = true;
    emit showingLoginChanged();
}

void StandInWelcome::accept()
{
    if (UserInterfaceManager::Instance)
        UserInterfaceManager::Instance->CloseWelcomeScreen();
}

void StandInResetPassword::Initialize(const QString &resetId)
{
    m_id = resetId;
    emit resetIdChanged();
}

void StandInResetPassword::close()
{
    if (UserInterfaceManager::Instance)
        UserInterfaceManager::Instance->CloseResetPasswordScreen();
}

void StandInAccountPanel::setReminders(UiElement *panel)
{
    m_reminders = panel;
    if (panel) {
        panel->setParent(this);
        panel->setVisible(false);
    }
}

} // namespace dz
