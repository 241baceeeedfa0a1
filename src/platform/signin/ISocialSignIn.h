#pragma once
#include <QString>
#include <QStringList>
#include <functional>

namespace dz {

// The social sign-in SDK (Facebook), as the account manager uses it. The SDK keeps
// its own sign-in across runs of the application. Callbacks arrive on the main loop.
class ISocialSignIn {
public:
    virtual ~ISocialSignIn() = default;

    virtual bool IsInitialized() const = 0;
    // Starts the SDK; onComplete is called once when it has finished trying.
    virtual void Init(std::function<void()> onComplete) = 0;
    // Reports an app activation.
    virtual void ActivateApp() = 0;
    // Whether a Facebook user is signed in.
    virtual bool IsLoggedIn() const = 0;
    // The string of the current access token (a secret: never log it).
    virtual QString AccessTokenString() const = 0;
    // Shows the SDK's own sign-in; onResult is called whatever the outcome.
    virtual void LogInWithReadPermissions(const QStringList &permissions, std::function<void()> onResult) = 0;
};

} // namespace dz
