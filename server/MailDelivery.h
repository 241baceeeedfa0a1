#pragma once
#include "Clock.h"
#include "MailSettings.h"
#include "Storage.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

namespace dz::server {

// Sends the outbox by SMTP (libcurl) when mail settings are given. Each pass takes the mails
// that are due, sends them one after the other on a thread of its own, drops a delivered
// mail from the outbox and keeps one that failed with its error, to be tried again later
// (30 s, then twice as long each time, at most an hour) until it expires. Several server
// processes on one database never send one mail twice: a pass claims its mails first.
class MailDelivery : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 FIRST_RETRY_SECONDS = 30;
    static constexpr qint64 MAX_RETRY_SECONDS = 3600;
    static constexpr int POLL_MS = 5000;
    static constexpr int MAILS_PER_PASS = 20;

    MailDelivery(Storage &storage, MailSettings settings, Clock clock, QObject *parent = nullptr);
    ~MailDelivery() override;

    // Starts a pass now (or right after the one that is running).
    void deliverDue();

    // Seconds to wait after the n-th failed attempt.
    static qint64 retryDelay(int failedAttempts);
    // The whole message as it goes out, headers and body, lines ending in CRLF.
    static QByteArray message(const OutboxMail &mail, const QString &from, qint64 now);
    // Sends one message; empty on success, else why not (never holding the password).
    static QString send(const MailSettings &settings, const QString &recipient, const QByteArray &message);

signals:
    // A pass has ended: `sent` mails went out, `failed` stay for later.
    void passFinished(int sent, int failed);

private:
    void finishPass(const QList<OutboxMail> &mails, const QStringList &errors);

    Storage &m_storage;
    MailSettings m_settings;
    Clock m_clock;
    QThreadPool m_pool;
    QTimer m_poll;
    bool m_running = false;
    bool m_again = false;
};

} // namespace dz::server
