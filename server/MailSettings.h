#pragma once
#include "Result.h"

#include <QProcessEnvironment>
#include <QString>

namespace dz::server {

// Where reset mails go out. Read from a settings file and the environment, never from the
// command line, where every user of the machine could read the password.
struct MailSettings {
    enum class Security { StartTls, Tls, None };

    QString host; // empty: no SMTP, the outbox only collects
    int port = 0; // 0: 587 with STARTTLS, 465 with TLS, 25 without
    Security security = Security::StartTls;
    QString user; // empty: no login
    QString password;
    QString from; // the sender address
    int timeoutSeconds = 30;

    bool configured() const { return !host.isEmpty(); }
    int effectivePort() const;
    // "smtp://HOST:PORT" or "smtps://HOST:PORT".
    QString url() const;

    // KEY=VALUE lines of `file` (when not empty; "#" starts a comment), then the
    // environment's DUZUZUDA_SMTP_HOST, _PORT, _SECURITY (starttls, tls or none), _USER,
    // _PASSWORD and _FROM over them; the file knows the same keys in lower case (host, port,
    // security, user, password, from). A file that holds a password must not be readable
    // by others; a login without TLS is only taken for a server on this machine.
    static Result<MailSettings> load(const QString &file, const QProcessEnvironment &environment);
};

} // namespace dz::server
