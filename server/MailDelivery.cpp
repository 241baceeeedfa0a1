#include "MailDelivery.h"

#include "Secrets.h"
#include "ServerLog.h"

#include <QDateTime>
#include <QFuture>
#include <QtConcurrent>
#include <curl/curl.h>
#include <mutex>
#include <sodium.h>

namespace dz::server {

namespace {

struct Upload {
    const QByteArray *data;
    qsizetype offset = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const size_t room = size * count;
    const size_t left = size_t(upload->data->size() - upload->offset);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, upload->data->constData() + upload->offset, n);
    upload->offset += qsizetype(n);
    return n;
}

QByteArray crlf(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace("\r\n", "\n");
    out.replace('\r', '\n');
    out.replace("\n", "\r\n");
    return out;
}

} // namespace

MailDelivery::MailDelivery(Storage &storage, MailSettings settings, Clock clock, QObject *parent)
    : QObject(parent), m_storage(storage), m_settings(std::move(settings)), m_clock(std::move(clock))
{
    static std::once_flag curlStarted;
    std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_pool.setMaxThreadCount(1);
    m_poll.setInterval(POLL_MS);
    connect(&m_poll, &QTimer::timeout, this, &MailDelivery::deliverDue);
    m_poll.start();
    qCInfo(lcServer).noquote() << "reset mails go out through" << m_settings.url();
}

MailDelivery::~MailDelivery()
{
    m_pool.waitForDone();
}

qint64 MailDelivery::retryDelay(int failedAttempts)
{
    qint64 delay = FIRST_RETRY_SECONDS;
    for (int i = 1; i < failedAttempts && delay < MAX_RETRY_SECONDS; ++i)
        delay *= 2;
    return std::min(delay, MAX_RETRY_SECONDS);
}

QByteArray MailDelivery::message(const OutboxMail &mail, const QString &from, const qint64 now)
{
    const QString domain = from.mid(from.indexOf(QLatin1Char('@')) + 1);
    QByteArray m;
    m += "Date: " + QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "From: Duzuzuda <" + from.toUtf8() + ">\r\n";
    m += "To: <" + mail.recipient.toUtf8() + ">\r\n";
    m += "Subject: " + mail.subject.toUtf8() + "\r\n";
    m += "Message-ID: <" + secrets::randomUrlSafe(16) + '@' + domain.toUtf8() + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n";
    m += "\r\n";
    m += crlf(mail.body);
    if (!m.endsWith("\r\n"))
        m += "\r\n";
    return m;
}

QString MailDelivery::send(const MailSettings &settings, const QString &recipient, const QByteArray &message)
{
    CURL *curl = curl_easy_init();
    if (!curl)
        return QStringLiteral("cannot start the mail library");
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = settings.url().toUtf8();
    const QByteArray from = '<' + settings.from.toUtf8() + '>';
    const QByteArray to = '<' + recipient.toUtf8() + '>';
    const QByteArray user = settings.user.toUtf8();
    QByteArray password = settings.password.toUtf8();
    curl_slist *recipients = curl_slist_append(nullptr, to.constData());
    Upload upload{&message};

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(settings.timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (settings.security == MailSettings::Security::StartTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));   // no silent fall-back to plain text
    if (!user.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode code = curl_easy_perform(curl);
    long response = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    sodium_memzero(password.data(), size_t(password.size()));
    if (code == CURLE_OK)
        return {};
    QString why = QString::fromUtf8(errorText).trimmed();
    if (why.isEmpty())
        why = QString::fromUtf8(curl_easy_strerror(code));
    if (response > 0)
        why += QStringLiteral(" (SMTP %1)").arg(response);
    return why;
}

void MailDelivery::deliverDue()
{
    if (m_running) {
        m_again = true;
        return;
    }
    const qint64 now = m_clock();
    // A pass holds its mails for the longest a pass may take; a process that dies in the
    // middle leaves them to be taken again after that.
    const qint64 lease = now + qint64(MAILS_PER_PASS) * (m_settings.timeoutSeconds + 10);
    const auto claimed = m_storage.claimDueMail(now, lease, MAILS_PER_PASS);
    if (!claimed) {
        qCWarning(lcServer) << "cannot read the outbox:" << claimed.error();
        return;
    }
    if (claimed->isEmpty()) {
        emit passFinished(0, 0);
        return;
    }
    m_running = true;
    const QList<OutboxMail> mails = claimed.value();
    const MailSettings settings = m_settings;
    QtConcurrent::run(&m_pool, [mails, settings, now] {
        QStringList errors;
        for (const OutboxMail &mail : mails)
            errors.append(send(settings, mail.recipient, message(mail, settings.from, now)));
        return errors;
    }).then(this, [this, mails](const QStringList &errors) { finishPass(mails, errors); });
}

void MailDelivery::finishPass(const QList<OutboxMail> &mails, const QStringList &errors)
{
    int sent = 0;
    int failed = 0;
    const qint64 now = m_clock();
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const OutboxMail &mail = mails[i];
        if (errors.value(i).isEmpty()) {
            ++sent;
            if (const Status removed = m_storage.removeMail(mail.id); !removed)
                qCWarning(lcServer) << "a sent mail stays in the outbox:" << removed.error();
            continue;
        }
        ++failed;
        const int attempts = mail.attempts + 1;
        const qint64 next = now + retryDelay(attempts);
        qCWarning(lcServer).noquote() << "a reset mail could not be sent (attempt" << attempts << "):" << errors.value(i);
        if (const Status kept = m_storage.recordMailFailure(mail.id, attempts, next, errors.value(i)); !kept)
            qCWarning(lcServer) << "cannot note a failed mail:" << kept.error();
    }
    if (sent > 0)
        qCInfo(lcServer) << sent << "reset mail(s) sent";
    m_running = false;
    emit passFinished(sent, failed);
    if (m_again) {
        m_again = false;
        deliverDue();
    }
}

} // namespace dz::server
