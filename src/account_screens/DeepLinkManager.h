#pragma once
#include "core/IManager.h"
#include "core/Steps.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace dz {

class FrameLoop;
class IDeepLinkReceiver;

// Receives the links the desktop hands the app and opens the new-password screen for a
// password-reset link.
class DeepLinkManager : public QObject, public IManager {
    Q_OBJECT
    Q_INTERFACES(dz::IManager)
public:
    static inline DeepLinkManager *Instance = nullptr;
    static inline const QString RESET_LINK_MARKER = QStringLiteral("forgotpassword/");

    using ShowResetPasswordScreen = std::function<void(const QString &id)>;
    DeepLinkManager(IDeepLinkReceiver *receiver, FrameLoop *frames, ShowResetPasswordScreen show,
                    QObject *parent = nullptr);
    ~DeepLinkManager() override;

    QCoro::Task<bool> Initialize() override;

    // The reset identifier of a password-reset link: the last "/" piece of an address that
    // holds the marker (exact letter case), possibly empty, query kept; none for other links.
    static std::optional<QString> ResetIdentifier(const QString &link);
    void OnLink(const QString &link);

private:
    Steps addHandlerNextFrame();

    IDeepLinkReceiver *m_receiver;
    FrameLoop *m_frames;
    ShowResetPasswordScreen m_show;
    std::optional<int> m_handler;
};

} // namespace dz
