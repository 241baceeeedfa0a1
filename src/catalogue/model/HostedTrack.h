#pragma once
#include "ContentAddresses.h"
#include "protocol/IRemoteAudioTrack.h"
#include "ITrackHost.h"

#include <QString>
#include <memory>
#include <optional>
#include <type_traits>

namespace dz {

// A playable record with the catalogue manager's host attached: the no-argument
// address forms use the host's addresses and are empty without a host.
class HostedTrack : public IRemoteAudioTrack {
public:
    void AttachHost(std::shared_ptr<ITrackHost> host) { m_host = std::move(host); }
    const std::shared_ptr<ITrackHost> &host() const { return m_host; }

protected:
    // f(addresses) gives a QString or an optional path; a refused path gives "".
    template<typename F>
    QString withAddresses(F &&f) const
    {
        if (!m_host)
            return QString();
        if constexpr (std::is_same_v<std::decay_t<decltype(f(m_host->Addresses()))>, QString>)
            return f(m_host->Addresses());
        else
            return f(m_host->Addresses()).value_or(QString());
    }

    std::shared_ptr<ITrackHost> m_host;
};

} // namespace dz
