/*
 * Plays out the outcome a test has scripted: each call is recorded first, and its callback runs
 * before the method returns, except under NeverCallsBack.
 */
#include "FakeSocialSignIn.h"

void FakeSocialSignIn::Init(std::function<void()> onComplete)
{
    ++initCalls;
    switch (initOutcome) {
    case InitOutcome::Succeeds:
        initialized = true;
        onComplete();
        break;
    case InitOutcome::Fails:
        // Failure shows only in initialized staying false.
        onComplete();
        break;
    case InitOutcome::NeverCallsBack:
        m_pendingInit = std::move(onComplete);
        break;
    }
}

void FakeSocialSignIn::LogInWithReadPermissions(const QStringList &permissions, std::function<void()> onResult)
{
    requestedPermissions = permissions;
    if (dialogueSignsIn) {
        loggedIn = true;
        accessToken = QStringLiteral("FB-ACCESS-TOKEN");
    }
    onResult();
}
