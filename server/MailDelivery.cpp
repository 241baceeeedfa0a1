/*
 * Moves mails from the outbox to an SMTP server in passes. The timer or a caller enters
 * deliverDue(), which claims due mails in the storage and sends them on the pool's single thread;
 * finishPass() then runs back on this object's thread and records each result. The worker gets
 * copies and touches no member, so m_running and m_again need no lock as long as deliverDue() is
 * called on this object's thread.
 */
#include "MailDelivery.h"

#include "Secrets.h"
#include "ServerLog.h"

#include <QDateTime>
#include <QLibrary>
#include <QFuture>
#include <QtConcurrent>
#include <curl/curl.h>
#include <type_traits>
#include <sodium.h>

namespace dz::server {

namespace {

// The read position in a message between libcurl's calls. It does not own the data, which must
// outlive the transfer.
struct Upload {
    const QByteArray *data;
    qsizetype offset = 0;
};

// libcurl calls this until it returns 0. With 100 bytes left and room for 64 it hands over 64,
// then 36, then 0, which ends the upload.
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

// libcurl, loaded the first time a mail goes out rather than when the program starts: with it
// come its TLS, LDAP and Kerberos libraries, megabytes of memory a server that sends no mail
// would carry for nothing.
struct Curl {
    // decltype takes only the type from the curl header, so these pointers make no link-time
    // reference to the library.
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;

    // Null when the library cannot be loaded.
    static const Curl *get()
    {
        // Initialised once, even when several threads arrive together. A failure is remembered as
        // well: after a null, later calls do not try to load again.
        static const Curl *const loaded = []() -> const Curl * {
            // The 4 is the library's major version, as in libcurl.so.4 on Linux.
            static QLibrary library(QStringLiteral("curl"), 4);
            static Curl api;
            if (!library.load()) {
                qCCritical(lcServer).noquote() << "cannot load libcurl:" << library.errorString();
                return nullptr;
            }
            const auto resolve = [](auto &fn, const char *name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
                return fn != nullptr;
            };
            if (!(resolve(api.global_init, "curl_global_init") && resolve(api.easy_init, "curl_easy_init") &&
                  resolve(api.easy_setopt, "curl_easy_setopt") && resolve(api.easy_perform, "curl_easy_perform") &&
                  resolve(api.easy_getinfo, "curl_easy_getinfo") && resolve(api.easy_cleanup, "curl_easy_cleanup") &&
                  resolve(api.easy_strerror, "curl_easy_strerror") && resolve(api.slist_append, "curl_slist_append") &&
                  resolve(api.slist_free_all, "curl_slist_free_all"))) {
                qCCritical(lcServer) << "libcurl lacks a function the mail delivery uses";
                return nullptr;
            }
            // Must come before the first easy_init; inside this initialiser it runs exactly once.
            api.global_init(CURL_GLOBAL_DEFAULT);
            return &api;
        }();
        return loaded;
    }
};

QByteArray crlf(const QString &text)
{
    QByteArray out = text.toUtf8();
    // Everything is brought to "\n" first and expanded last. If "\r\n" were not folded at the
    // start, its "\r" would become a line break of its own and the line would end twice.
    out.replace("\r\n", "\n");
    out.replace('\r', '\n');
    out.replace("\n", "\r\n");
    return out;
}

} // namespace

MailDelivery::MailDelivery(Storage &storage, MailSettings settings, Clock clock, QObject *parent)
    : QObject(parent), m_storage(storage), m_settings(std::move(settings)), m_clock(std::move(clock))
{
    // One thread, so mails go out one after the other.
    m_pool.setMaxThreadCount(1);
    m_poll.setInterval(POLL_MS);
    connect(&m_poll, &QTimer::timeout, this, &MailDelivery::deliverDue);
    m_poll.start();
    qCInfo(lcServer).noquote() << "reset mails go out through" << m_settings.url();
}

MailDelivery::~MailDelivery()
{
    // Blocks until the running pass is through, which can take up to the timeout of each mail it
    // still has to send.
    m_pool.waitForDone();
}

qint64 MailDelivery::retryDelay(int failedAttempts)
{
    qint64 delay = FIRST_RETRY_SECONDS;
    // Gives 30 s after the first failure, 60 after the second, 1920 after the seventh; the eighth
    // would be 3840 and is cut to 3600. Stopping at the maximum also keeps a large count from
    // overflowing.
    for (int i = 1; i < failedAttempts && delay < MAX_RETRY_SECONDS; ++i)
        delay *= 2;
    return std::min(delay, MAX_RETRY_SECONDS);
}

QByteArray MailDelivery::message(const OutboxMail &mail, const QString &from, const qint64 now)
{
    // Without an "@" indexOf() gives -1, so mid(0) keeps the whole string.
    const QString domain = from.mid(from.indexOf(QLatin1Char('@')) + 1);
    QByteArray m;
    m += "Date: " + QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    m += "From: Duzuzuda <" + from.toUtf8() + ">\r\n";
    m += "To: <" + mail.recipient.toUtf8() + ">\r\n";
    m += "Subject: " + mail.subject.toUtf8() + "\r\n";
    // Random on each call, so a mail that is tried again carries a new Message-ID.
    m += "Message-ID: <" + secrets::randomUrlSafe(16) + '@' + domain.toUtf8() + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=utf-8\r\n";
    m += "Content-Transfer-Encoding: 8bit\r\n";
    // The empty line that separates headers from body.
    m += "\r\n";
    m += crlf(mail.body);
    if (!m.endsWith("\r\n"))
        m += "\r\n";
    return m;
}

// Runs on the worker thread and works from its arguments alone.
QString MailDelivery::send(const MailSettings &settings, const QString &recipient, const QByteArray &message)
{
    const Curl *api = Curl::get();
    CURL *curl = api ? api->easy_init() : nullptr;
    if (!curl)
        return QStringLiteral("cannot start the mail library");
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = settings.url().toUtf8();
    const QByteArray from = '<' + settings.from.toUtf8() + '>';
    const QByteArray to = '<' + recipient.toUtf8() + '>';
    const QByteArray user = settings.user.toUtf8();
    // Not const, because this copy is overwritten after the transfer.
    QByteArray password = settings.password.toUtf8();
    curl_slist *recipients = api->slist_append(nullptr, to.constData());
    // libcurl keeps the addresses of `upload`, `errorText` and the recipient list, so all three
    // must stay alive until the transfer is over.
    Upload upload{&message};

    api->easy_setopt(curl, CURLOPT_URL, url.constData());
    api->easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    api->easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    api->easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    api->easy_setopt(curl, CURLOPT_READDATA, &upload);
    api->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // Limits the whole transfer, not one step of it. The lease in deliverDue() is reckoned from
    // this value.
    api->easy_setopt(curl, CURLOPT_TIMEOUT, long(settings.timeoutSeconds));
    // Keeps libcurl from using signals for its timeouts, which does not go with several threads.
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    if (settings.security == MailSettings::Security::StartTls)
        api->easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL)); // no silent fall-back to plain text
    if (!user.isEmpty()) {
        api->easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        api->easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode code = api->easy_perform(curl);
    // Stays 0 when no server reply was received, and is then left out of the error text.
    long response = 0;
    api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
    api->slist_free_all(recipients);
    api->easy_cleanup(curl);
    // Unlike a plain memset, this is not optimised away.
    sodium_memzero(password.data(), size_t(password.size()));
    if (code == CURLE_OK)
        return {};
    QString why = QString::fromUtf8(errorText).trimmed();
    if (why.isEmpty())
        why = QString::fromUtf8(api->easy_strerror(code));
    if (response > 0)
        why += QStringLiteral(" (SMTP %1)").arg(response);
    return why;
}

void MailDelivery::deliverDue()
{
    // However many calls arrive during a pass, they add up to one further pass.
    if (m_running) {
        m_again = true;
        return;
    }
    const qint64 now = m_clock();
    // A pass holds its mails for the longest a pass may take; a process that dies in the
    // middle leaves them to be taken again after that.
    const qint64 lease = now + qint64(MAILS_PER_PASS) * (m_settings.timeoutSeconds + 10);
    // With the default timeout of 30 s the lease is 20 * (30 + 10) = 800 seconds from now.
    const auto claimed = m_storage.claimDueMail(now, lease, MAILS_PER_PASS);
    if (!claimed) {
        qCWarning(lcServer) << "cannot read the outbox:" << claimed.error();
        return;
    }
    if (claimed->isEmpty()) {
        emit passFinished(0, 0);
        return;
    }
    // Set only once there is something to send, so the early returns above leave the next call
    // free to start.
    m_running = true;
    const QList<OutboxMail> mails = claimed.value();
    const MailSettings settings = m_settings;
    QtConcurrent::run(&m_pool, [mails, settings, now] {
        // One entry per mail in the same order, empty for success; finishPass() pairs the two
        // lists by index.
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
    // Read afresh, since sending may have taken minutes: the retry delay counts from the end of
    // the pass.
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
        // The stored count covers earlier failures only, so a first failure makes 1 and waits 30
        // seconds.
        const int attempts = mail.attempts + 1;
        const qint64 next = now + retryDelay(attempts);
        qCWarning(lcServer).noquote() << "a reset mail could not be sent (attempt" << attempts
                                      << "):" << errors.value(i);
        if (const Status kept = m_storage.recordMailFailure(mail.id, attempts, next, errors.value(i)); !kept)
            qCWarning(lcServer) << "cannot note a failed mail:" << kept.error();
    }
    if (sent > 0)
        qCInfo(lcServer) << sent << "reset mail(s) sent";
    // Cleared before the signal, so that a slot may call deliverDue() and start a pass at once.
    m_running = false;
    emit passFinished(sent, failed);
    if (m_again) {
        // Reset before the call, which may set it again if a slot has already started a pass.
        m_again = false;
        deliverDue();
    }
}

} // namespace dz::server
