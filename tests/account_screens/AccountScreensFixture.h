#pragma once
#include "AccountTestFixture.h"

#include "account_screens/IAccountScreenFlow.h"
#include "platform/IUrlOpener.h"

#include <QStringList>
#include <QUrl>
#include <functional>

// The screen flow as the account screens see it, noting each call in order.
class RecordingFlow : public dz::IAccountScreenFlow {
public:
    QStringList calls;
    std::function<void(const QString &)> onShowReset;
    void OpenWelcomeScreen() override { calls << QStringLiteral("OpenWelcomeScreen"); }
    void CloseWelcomeScreen() override { calls << QStringLiteral("CloseWelcomeScreen"); }
    void ResetNavigation() override { calls << QStringLiteral("ResetNavigation"); }
    void ShowResetPasswordScreen(const QString &id) override
    {
        calls << QStringLiteral("ShowResetPasswordScreen ") + id;
        if (onShowReset)
            onShowReset(id);
    }
    void CloseResetPasswordScreen() override { calls << QStringLiteral("CloseResetPasswordScreen"); }
    void ShowLoadingScreen() override { calls << QStringLiteral("ShowLoadingScreen"); }
    void HideLoadingScreen() override { calls << QStringLiteral("HideLoadingScreen"); }
};

// The open-address service, noting what it was asked; `whileOpening` runs inside each call.
class RecordingOpener : public dz::IUrlOpener {
public:
    QList<QUrl> opened;
    std::function<void()> whileOpening;
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        if (whileOpening)
            whileOpening();
        return true;
    }
};

// An account fixture started against a scripted server (anonymous), with the flow and the
// opener the screens use.
struct AccountScreensFixture : AccountTestFixture {
    RecordingFlow flow;
    RecordingOpener opener;

    // Starts the manager anonymously, or signed in as `email` when given.
    bool startAccount(const QString &email = {});
    // Scripts the server's answer to one POST endpoint.
    void answer(const QString &path, const QByteArray &body, QList<QPair<QString, QString>> headers = {});
    void answerStatus(const QString &path, int status);
    // Runs the virtual clock until no request is in flight.
    void settle(double maxSeconds = 60);
};

QByteArray refusal(const QStringList &texts);
