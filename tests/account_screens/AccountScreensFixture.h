#pragma once
#include "AccountTestFixture.h"

#include "account_screens/AccountPanel.h"
#include "account_screens/ResetPasswordCanvas.h"
#include "account_screens/WelcomeCanvas.h"
#include "platform/system/ILoadingIndicator.h"
#include "platform/system/IUrlOpener.h"

#include <QStringList>
#include <QUrl>
#include <functional>

// The screen flow as the account screens see it: the loading indicator they show, and what
// they ask for by their signals once watched, each noted in order.
class RecordingFlow : public dz::ILoadingIndicator {
public:
    QStringList calls;
    std::function<void(const QString &)> onShowReset;
    void ShowResetPasswordScreen(const QString &id)
    {
        calls << QStringLiteral("ShowResetPasswordScreen ") + id;
        if (onShowReset)
            onShowReset(id);
    }
    void ShowLoadingScreen() override { calls << QStringLiteral("ShowLoadingScreen"); }
    void HideLoadingScreen() override { calls << QStringLiteral("HideLoadingScreen"); }

    void watch(dz::WelcomeCanvas &screen)
    {
        note(&screen, &dz::WelcomeCanvas::continueRequested, "continueRequested");
        note(&screen, &dz::WelcomeCanvas::signedIn, "signedIn");
    }
    void watch(dz::ResetPasswordCanvas &screen)
    {
        note(&screen, &dz::ResetPasswordCanvas::closeRequested, "closeRequested");
    }
    void watch(dz::AccountPanel &tab)
    {
        note(&tab, &dz::AccountPanel::signInRequested, "signInRequested");
        note(&tab, &dz::AccountPanel::signedOut, "signedOut");
    }

private:
    template<typename Screen>
    void note(Screen *screen, void (Screen::*signal)(), const char *name)
    {
        QObject::connect(screen, signal, [this, name] { calls << QString::fromLatin1(name); });
    }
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
