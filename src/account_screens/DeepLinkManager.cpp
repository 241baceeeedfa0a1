#include "DeepLinkManager.h"

#include "AccountScreensLog.h"
#include "core/Waits.h"
#include "platform/system/IDeepLinkReceiver.h"

#include <QUrl>

namespace dz {

DeepLinkManager::DeepLinkManager(IDeepLinkReceiver *receiver, FrameLoop *frames, ShowResetPasswordScreen show,
                                 QObject *parent)
    : QObject(parent), m_receiver(receiver), m_frames(frames), m_show(std::move(show))
{
    addHandlerNextFrame();
}

DeepLinkManager::~DeepLinkManager()
{
    if (m_receiver && m_handler)
        m_receiver->removeHandler(*m_handler);
    releaseSingletonPlace(Instance, this);
}

QCoro::Task<bool> DeepLinkManager::Initialize()
{
    takeSingletonPlace(Instance, this);
    co_return true;
}

Steps DeepLinkManager::addHandlerNextFrame()
{
    // The handler goes in at the manager's first frame; a link that started the app waits
    // in the receiver until then.
    co_await nextFrame(this, m_frames);
    if (m_receiver)
        m_handler = m_receiver->addHandler([this](const QString &link) { OnLink(link); });
}

std::optional<QString> DeepLinkManager::ResetIdentifier(const QString &link)
{
    if (!link.contains(RESET_LINK_MARKER, Qt::CaseSensitive))
        return std::nullopt;
    return link.split(QLatin1Char('/')).last();
}

void DeepLinkManager::OnLink(const QString &link)
{
    const auto id = ResetIdentifier(link);
    if (!id) {
        // The link itself may carry secrets: only its scheme goes to the log.
        qCInfo(lcAccountScreens) << "link ignored (scheme" << QUrl(link).scheme() << ")";
        return;
    }
    qCInfo(lcAccountScreens) << "password reset link: opening the new-password screen";
    if (m_show)
        m_show(*id);
}

} // namespace dz
