#pragma once
#include "FakeSocialSignIn.h"
#include "TestPlatform.h"

#include "account/AuthenticationManager.h"
#include "platform/system/ILoadingIndicator.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

class RecordingLoadingIndicator : public dz::ILoadingIndicator {
public:
    int shown = 0;
    int hidden = 0;
    void ShowLoadingScreen() override { ++shown; }
    void HideLoadingScreen() override { ++hidden; }
};

// A test platform with a scripted social SDK and loading indicator, and the
// account manager on top of it.
struct AccountTestFixture {
    TestPlatform tp;
    FakeSocialSignIn social;
    RecordingLoadingIndicator loading;
    std::unique_ptr<dz::AuthenticationManager> manager;

    AccountTestFixture() { social.initialized = true; }
    // Lets the work still in flight (a connection check after a failed request) end
    // before the manager goes, so no operation is left waiting for ever.
    ~AccountTestFixture()
    {
        tp.loop.advanceUntil([this] { return tp.http.pending() == 0; }, 60);
        manager.reset();
    }

    dz::Platform platform();
    dz::AuthenticationManager &create();

    // Server scripts.
    void serverUp();
    void serverDown();
    void anonymousRegistration(const QString &token, const QString &hash);
    void profile(const QByteArray &body);

    // Runs the operation on the virtual clock until it has finished (at most
    // maxSeconds of virtual time); std::nullopt when it did not finish.
    template<typename T>
    std::optional<T> run(QCoro::Task<T> task, double maxSeconds = 120.0)
    {
        tp.loop.advanceUntil([&] { return task.isReady(); }, maxSeconds);
        if (!task.isReady())
            return std::nullopt;
        return QCoro::waitFor(std::move(task));
    }

    // Creates the manager and runs its start-up to the end.
    std::optional<bool> start();
    // A first start against a server that answers: an anonymous registration giving
    // token and hash, then the profile with the given body.
    std::optional<bool> startAnonymous(const QString &token, const QString &hash, const QByteArray &profileBody);
    // A later start: the stored hash credential signs in and yields `token`, then the profile.
    void hashSignIn(const QString &hash, const QString &token, const QByteArray &profileBody);
};

FakeReply messageReply(const QByteArray &body, QList<QPair<QString, QString>> headers = {});
FakeReply okWithToken(const QString &token, std::optional<QString> hash = std::nullopt);
QStringList requestLine(const TestPlatform &tp);
