/*
 * Stands in for a sign-in by running the given callback, if there is one, before the call returns,
 * so no caller is left waiting.
 */
#include "platform/signin/NoProviderSocialSignIn.h"

#include "platform/PlatformLog.h"

namespace dz {

void NoProviderSocialSignIn::Init(std::function<void()> onComplete)
{
    m_initialized = true;
    if (onComplete)
        onComplete();
}

void NoProviderSocialSignIn::LogInWithReadPermissions(const QStringList &, std::function<void()> onResult)
{
    qCInfo(lcPlatform) << "social sign-in: no provider is configured";
    if (onResult)
        onResult();
}

} // namespace dz
