/*
 * Builds the SMTP settings and derives from them the address libcurl connects to. load() gathers
 * the file's values in a map, lays the environment over them, and checks the result only then, so
 * both sources obey the same rules. The first problem ends it with a message.
 */
#include "MailSettings.h"

#include "AccountService.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>

namespace dz::server {

int MailSettings::effectivePort() const
{
    if (port > 0)
        return port;
    switch (security) {
    case Security::StartTls:
        return 587;
    case Security::Tls:
        return 465;
    case Security::None:
        return 25;
    }
    return 25;
}

QString MailSettings::url() const
{
    // STARTTLS keeps the "smtp" scheme because the session begins in plain text and is upgraded
    // afterwards.
    const QString scheme = security == Security::Tls ? QStringLiteral("smtps") : QStringLiteral("smtp");
    // An IPv6 address needs brackets, or its colons would run into the one before the port.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1://%2:%3").arg(scheme, shownHost).arg(effectivePort());
}

Result<MailSettings> MailSettings::load(const QString &file, const QProcessEnvironment &environment)
{
    using R = Result<MailSettings>;
    QHash<QString, QString> values;
    if (!file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return R::failure(QStringLiteral("cannot read the mail settings %1: %2").arg(file, f.errorString()));
        int lineNumber = 0;
        while (!f.atEnd()) {
            ++lineNumber;
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Refuses a line without "=" and one with nothing before it. Only the first "="
            // splits, so "password=a=b" gives "a=b"; a key given twice keeps its last value.
            if (eq <= 0)
                return R::failure(
                    QStringLiteral("mail settings %1, line %2: expected KEY=VALUE").arg(file).arg(lineNumber));
            values.insert(line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed());
        }
        // Looks at the file alone, before the environment is read: overriding the password there
        // does not lift the rule.
        if (values.contains(QStringLiteral("password")) &&
            (QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther)))
            return R::failure(QStringLiteral("the mail settings %1 hold a password and are readable by others "
                                             "(chmod 600 it)")
                                  .arg(file));
    }
    for (const char *key : {"host", "port", "security", "user", "password", "from"}) {
        const QString name = QStringLiteral("DUZUZUDA_SMTP_") + QString::fromLatin1(key).toUpper();
        // A variable that is set but empty still replaces the file's value, so an empty
        // DUZUZUDA_SMTP_HOST switches SMTP off.
        if (environment.contains(name))
            values.insert(QString::fromLatin1(key), environment.value(name));
    }

    MailSettings s;
    s.host = values.value(QStringLiteral("host"));
    // Without a host the remaining values are not checked at all.
    if (s.host.isEmpty())
        return s; // no SMTP: the outbox collects the mail
    // These characters would change the meaning of the address that url() builds.
    if (s.host.contains(QLatin1Char('/')) || s.host.contains(QLatin1Char('@')) || s.host.contains(QLatin1Char(' ')))
        return R::failure(QStringLiteral("bad SMTP host \"%1\"").arg(s.host));
    if (values.contains(QStringLiteral("port"))) {
        bool ok = false;
        s.port = values.value(QStringLiteral("port")).toInt(&ok);
        // Zero is refused when written out, because in the field it means "not set".
        if (!ok || s.port <= 0 || s.port > 65535)
            return R::failure(QStringLiteral("bad SMTP port \"%1\"").arg(values.value(QStringLiteral("port"))));
    }
    // The default applies only when the key is absent; an empty value is an error.
    const QString security = values.value(QStringLiteral("security"), QStringLiteral("starttls")).toLower();
    if (security == QLatin1String("starttls"))
        s.security = Security::StartTls;
    else if (security == QLatin1String("tls"))
        s.security = Security::Tls;
    else if (security == QLatin1String("none"))
        s.security = Security::None;
    else
        return R::failure(QStringLiteral("bad SMTP security \"%1\": starttls, tls or none").arg(security));
    s.user = values.value(QStringLiteral("user"));
    s.password = values.value(QStringLiteral("password"));
    s.from = values.value(QStringLiteral("from"));
    if (!AccountService::isValidEmail(s.from))
        return R::failure(QStringLiteral("the mail settings need a sender address (from)"));
    if (s.security == Security::None && !s.user.isEmpty()) {
        // Parses a literal address and looks up no name, so apart from "localhost" a host name is
        // refused even if it leads to this machine.
        const QHostAddress address(s.host);
        if (!(s.host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback())))
            return R::failure(QStringLiteral("an SMTP login without TLS is only allowed to a server on this machine"));
    }
    return s;
}

} // namespace dz::server
