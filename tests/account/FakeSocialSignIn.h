#pragma once
#include "platform/signin/ISocialSignIn.h"

// Scripted social sign-in SDK: how its initialisation ends, whether a user is
// signed in, and whether the sign-in dialogue signs one in.
class FakeSocialSignIn : public dz::ISocialSignIn {
public:
    enum class InitOutcome { Succeeds, Fails, NeverCallsBack };

    bool initialized = false;
    InitOutcome initOutcome = InitOutcome::Succeeds;
    bool loggedIn = false;
    QString accessToken;
    bool dialogueSignsIn = false;

    int initCalls = 0;
    int activations = 0;
    QStringList requestedPermissions;

    bool IsInitialized() const override { return initialized; }
    void Init(std::function<void()> onComplete) override;
    void ActivateApp() override { ++activations; }
    bool IsLoggedIn() const override { return loggedIn; }
    QString AccessTokenString() const override { return accessToken; }
    void LogInWithReadPermissions(const QStringList &permissions, std::function<void()> onResult) override;

private:
    std::function<void()> m_pendingInit;
};
