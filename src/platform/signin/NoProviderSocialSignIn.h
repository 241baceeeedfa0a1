#pragma once
#include "platform/signin/ISocialSignIn.h"

namespace dz {

// Social sign-in where no provider is configured: initialises at once and never
// has a signed-in user, so the account manager goes on with its other ways in.
class NoProviderSocialSignIn : public ISocialSignIn {
public:
    bool IsInitialized() const override { return m_initialized; }
    void Init(std::function<void()> onComplete) override;
    void ActivateApp() override { }
    bool IsLoggedIn() const override { return false; }
    QString AccessTokenString() const override { return {}; }
    void LogInWithReadPermissions(const QStringList &permissions, std::function<void()> onResult) override;

private:
    bool m_initialized = false;
};

} // namespace dz
