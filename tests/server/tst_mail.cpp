/*
 * Drives the server's password reset mails against a sink process, then checks retry delays,
 * message text and settings on their own. A delivery test starts an SmtpSink, gives its port to
 * start(), which builds a ServerFixture with matching settings, and then asks for a reset over
 * HTTP. nextWorkingPass() links that request to its asynchronous outcome by watching passFinished.
 * Delivered mails are read back from m_received, which cleanup() empties so that one test's mail
 * does not count in the next.
 */
#include "MailDelivery.h"
#include "MailSettings.h"
#include "ServerTestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace dz::server;
using namespace dz::server::test;

namespace {

// The local SMTP server of tests/server/smtp-sink.py, for one test.
class SmtpSink {
public:
    // Blocks until the sink has printed its first line, which is read as its port number. If the
    // process does not start, prints nothing in time or prints something that is not a number, the
    // port is 0, so the tests check port() > 0 before they use it.
    explicit SmtpSink(const QStringList &arguments)
    {
        m_process.setProgram(QStringLiteral(DZ_SMTP_SINK));
        m_process.setArguments(arguments);
        m_process.start();
        if (m_process.waitForStarted(10000) && m_process.waitForReadyRead(20000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~SmtpSink()
    {
        // kill() returns at once; the wait gives the process up to 5 s to be gone before the
        // QProcess member is destroyed.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

// Reads the files in name order. One that cannot be opened is left out, so the size counts
// readable mails.
QStringList receivedMessages(const QString &folder)
{
    QStringList messages;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            messages.append(QString::fromUtf8(file.readAll()));
    }
    return messages;
}

} // namespace

// Reset mails going out by SMTP to a local sink: delivery, a refused login, a server that
// drops the connection, and the retries after a failure.
class MailTest : public QObject {
    Q_OBJECT
public:
    explicit MailTest(Backend backend) : m_backend(backend) { }

private:
    Backend m_backend;
    // One folder for the whole run, passed to the accepting sinks as their second argument.
    QTemporaryDir m_received;
    std::unique_ptr<ServerFixture> fx;

    // Fills the struct directly, so the checks in MailSettings::load() do not run on it. The
    // default empty user and password go with a sink that was given no login.
    MailSettings sinkSettings(int port, const QString &user = {}, const QString &password = {})
    {
        MailSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.security = MailSettings::Security::None;
        s.user = user;
        s.password = password;
        s.from = QStringLiteral("noreply@duzuzuda.example");
        s.timeoutSeconds = 10;
        return s;
    }
    void start(const MailSettings &settings)
    {
        ServerFixture::Options options;
        options.mail = settings;
        fx = std::make_unique<ServerFixture>(m_backend, options);
        QVERIFY2(fx->ok(), qPrintable(fx->error()));
        // nextWorkingPass() attaches its spy to this object, so it has to exist.
        QVERIFY(fx->server().mailDelivery());
    }
    // The first delivery pass from now on that sent or failed something: {sent, failed}.
    // (Passes that find nothing due come between, from the poll timer.)
    QList<int> nextWorkingPass(const std::function<void()> &trigger)
    {
        // The spy is in place before the trigger runs, so a pass that finishes during the trigger
        // is still recorded.
        QSignalSpy pass(fx->server().mailDelivery(), &MailDelivery::passFinished);
        trigger();
        // `seen` moves past each recorded pass once, even when several arrive in one wait: {0, 0},
        // {0, 0}, {1, 0} skips two and returns {1, 0}. The 30 s limit is for each wait, so an idle
        // pass starts it afresh. On a timeout the empty list differs from any expected pair, and
        // the caller's comparison fails.
        for (qsizetype seen = 0;;) {
            while (seen < pass.size()) {
                const QList<QVariant> p = pass.at(seen++);
                if (p.at(0).toInt() + p.at(1).toInt() > 0)
                    return {p.at(0).toInt(), p.at(1).toInt()};
            }
            if (!pass.wait(30000))
                return {};
        }
    }
    QList<int> requestResetAndWait(const QString &email)
    {
        return nextWorkingPass([this, email] { fx->post("/resetPassword", {{"email", email}}); });
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, so a machine without this backend
        // reports no failures.
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(m_received.isValid());
    }
    void cleanup()
    {
        // The server goes before the files, so it cannot deliver into the folder while that is
        // being emptied. The sink was a local of the test function and is already gone.
        fx.reset();
        for (const QString &name : QDir(m_received.path()).entryList(QDir::Files))
            QFile::remove(m_received.filePath(name));
    }

    void aResetMailReachesTheSinkAndItsLinkWorks()
    {
        // The sink comes before the server, because the port for the settings is known only once
        // it runs.
        SmtpSink sink({QStringLiteral("accept"), m_received.path()});
        QVERIFY(sink.port() > 0);
        start(sinkSettings(sink.port()));
        fx->registered("reader@example.com", "old-password");
        QCOMPARE(requestResetAndWait("reader@example.com"), (QList<int>{1, 0}));
        QCOMPARE(fx->mailCount(), 0); // a sent mail leaves the outbox

        const QStringList messages = receivedMessages(m_received.path());
        QCOMPARE(messages.size(), 1);
        const QString message = messages.first();
        QVERIFY(message.contains("X-Envelope-To: reader@example.com"));
        QVERIFY(message.contains("Subject: Reset your Duzuzuda password"));
        QVERIFY(message.contains("From: Duzuzuda <noreply@duzuzuda.example>"));
        // The capture ends at the first character outside letters, digits, _ and -, so a line end
        // after the link does not get into the /changePassword path below.
        const QRegularExpression link(QStringLiteral("duzuzuda://forgotpassword/([A-Za-z0-9_-]+)"));
        const auto match = link.match(message);
        QVERIFY2(match.hasMatch(), qPrintable(message));
        QCOMPARE(fx->post("/changePassword/" + match.captured(1), {{"password", "new-password"}}).status, 200);
        QCOMPARE(messageStatus(fx->post(
                     "/login", {{"username", "reader@example.com"}, {"password", "new-password"}, {"token", ""}})),
                 0);
    }

    void aLoginThatTheServerAcceptsDelivers()
    {
        // The third and fourth arguments are the login the sink accepts; sinkSettings() must be
        // given the same pair.
        SmtpSink sink(
            {QStringLiteral("accept"), m_received.path(), QStringLiteral("mailer"), QStringLiteral("s3cret-pass")});
        QVERIFY(sink.port() > 0);
        start(sinkSettings(sink.port(), "mailer", "s3cret-pass"));
        fx->registered("login@example.com", "old-password");
        QCOMPARE(requestResetAndWait("login@example.com"), (QList<int>{1, 0}));
        QCOMPARE(receivedMessages(m_received.path()).size(), 1);
    }

    void aFailedMailStaysWithItsErrorAndIsTriedAgainLater_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("refused login") << "refused login";
        QTest::newRow("dropped connection") << "dropped connection";
    }
    void aFailedMailStaysWithItsErrorAndIsTriedAgainLater()
    {
        QFETCH(QString, kind);
        const bool login = kind == "refused login";
        // In the login row the sink expects right-password while the settings below send
        // wrong-password. In the other row no login is set, so the failure comes from the
        // connection alone.
        SmtpSink sink(login ? QStringList{"accept", m_received.path(), "mailer", "right-password"}
                            : QStringList{"drop"});
        QVERIFY(sink.port() > 0);
        start(sinkSettings(sink.port(), login ? "mailer" : "", login ? "wrong-password" : ""));
        fx->registered("kept@example.com", "old-password");

        QCOMPARE(requestResetAndWait("kept@example.com"), (QList<int>{0, 1}));
        QList<OutboxMail> outbox = fx->outbox();
        QCOMPARE(outbox.size(), 1);
        QCOMPARE(outbox.first().attempts, 1);
        QVERIFY(!outbox.first().lastError.isEmpty());
        // The error text is stored with the mail, so the password that was tried must not be part
        // of it.
        QVERIFY2(!outbox.first().lastError.contains("wrong-password"), qPrintable(outbox.first().lastError));
        // 535 is SMTP's reply to rejected credentials, so the sink's own answer has to reach
        // lastError. A dropped connection gives no such code to look for.
        if (login)
            QVERIFY2(outbox.first().lastError.contains("535"), qPrintable(outbox.first().lastError));
        // The kept mail still needs its link, or a later retry would have nothing useful to send.
        QVERIFY(outbox.first().link.startsWith("duzuzuda://forgotpassword/"));
        QCOMPARE(receivedMessages(m_received.path()).size(), 0);

        // Not before its time …
        QSignalSpy passes(fx->server().mailDelivery(), &MailDelivery::passFinished);
        // The test has not moved the fixture's time since the failure, so this pass must find
        // nothing due: 0 sent plus 0 failed, and attempts stays at 1.
        fx->server().mailDelivery()->deliverDue();
        QVERIFY(passes.wait(30000));
        QCOMPARE(passes.first().at(0).toInt() + passes.first().at(1).toInt(), 0);
        QCOMPARE(fx->outbox().first().attempts, 1);
        // … then again, and after a second failure the wait doubles.
        fx->advance(MailDelivery::retryDelay(1));
        // retryDelay(1) is 30 s, so the advance brings the mail exactly to its due time, and a
        // mail due at this very second must be taken.
        QCOMPARE(nextWorkingPass([this] { fx->server().mailDelivery()->deliverDue(); }), (QList<int>{0, 1}));
        outbox = fx->outbox();
        QCOMPARE(outbox.size(), 1);
        QCOMPARE(outbox.first().attempts, 2);
        // The new wait is retryDelay(2), 60 s, counted from the second failure and not from the
        // first.
        QCOMPARE(outbox.first().nextAttemptAt, fx->now + MailDelivery::retryDelay(2));
    }

    void retryDelaysDoubleUpToAnHour_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::addColumn<qint64>("delay");
        QTest::newRow("1") << 1 << qint64(30);
        QTest::newRow("2") << 2 << qint64(60);
        QTest::newRow("3") << 3 << qint64(120);
        // Seven attempts would give 30 * 64 = 1920 s and eight 30 * 128 = 3840 s, so eight is the
        // first count that the cap of 3600 changes.
        QTest::newRow("8") << 8 << qint64(3600);
        // Doubling 39 times would run far past 32 bits; the result has to stay at the cap and not
        // wrap round.
        QTest::newRow("40") << 40 << qint64(3600);
    }
    void retryDelaysDoubleUpToAnHour()
    {
        QFETCH(int, attempts);
        QFETCH(qint64, delay);
        QCOMPARE(MailDelivery::retryDelay(attempts), delay);
    }

    void aMessageIsWellFormed()
    {
        OutboxMail mail;
        mail.recipient = "to@example.com";
        mail.subject = "Reset your Duzuzuda password";
        mail.body = "Line one\n.leading dot\nduzuzuda://forgotpassword/abc\n";
        const QByteArray m = MailDelivery::message(mail, "from@duzuzuda.example", 1'800'000'000);
        // Bare line feeds become CRLF, and an empty line parts the header from the body. The
        // leading dot stays single, since SMTP's doubling of such dots belongs to the transfer and
        // not to the message text.
        QVERIFY(m.contains("\r\n\r\nLine one\r\n.leading dot\r\n"));
        // An empty line in CRLF form has a carriage return between its line feeds, so two adjacent
        // ones would mean an unconverted line end.
        QVERIFY(!m.contains("\n\n"));
        QVERIFY(m.contains("Date: "));
        QVERIFY(m.contains("Message-ID: <"));
        QVERIFY(m.contains("@duzuzuda.example>\r\n"));
    }

    void settingsComeFromAFileAndTheEnvironment_data()
    {
        QTest::addColumn<QByteArray>("file");
        // false makes the file readable by others as well as by its owner.
        QTest::addColumn<bool>("privateFile");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("error"); // empty: loads
        // Empty with no error means that the settings load but configured() is false.
        QTest::addColumn<QString>("url");
        QTest::newRow("nothing") << QByteArray() << true << QStringList() << ""
                                 << "";
        // The spaces around the first = are dropped, and with no port or security given the port
        // is 587.
        QTest::newRow("file") << QByteArray("host = mail.example.org\nfrom=noreply@example.org\nuser=u\npassword=p\n")
                              << true << QStringList() << ""
                              << "smtp://mail.example.org:587";
        // security=tls changes both the scheme and the default port, from 587 to 465.
        QTest::newRow("tls") << QByteArray("host=mail.example.org\nsecurity=tls\nfrom=noreply@example.org\n") << true
                             << QStringList() << ""
                             << "smtps://mail.example.org:465";
        // The environment wins key by key: host and port come from it, while the sender is still
        // the file's.
        QTest::newRow("environment over the file")
            << QByteArray("host=mail.example.org\nfrom=noreply@example.org\n") << true
            << QStringList{"DUZUZUDA_SMTP_HOST=relay.example.org", "DUZUZUDA_SMTP_PORT=2525"} << ""
            << "smtp://relay.example.org:2525";
        QTest::newRow("environment alone")
            << QByteArray() << true
            << QStringList{"DUZUZUDA_SMTP_HOST=relay.example.org", "DUZUZUDA_SMTP_FROM=a@example.org",
                           "DUZUZUDA_SMTP_PASSWORD=p", "DUZUZUDA_SMTP_USER=u"}
            << ""
            << "smtp://relay.example.org:587";
        QTest::newRow("no sender") << QByteArray("host=mail.example.org\n") << true << QStringList() << "sender"
                                   << "";
        QTest::newRow("password readable by others")
            << QByteArray("host=mail.example.org\nfrom=a@example.org\npassword=p\n") << false << QStringList()
            << "readable by others"
            << "";
        // The host matters here: sinkSettings() also combines a login with no TLS, but for
        // 127.0.0.1.
        QTest::newRow("login in the clear to another machine")
            << QByteArray("host=mail.example.org\nsecurity=none\nfrom=a@example.org\nuser=u\npassword=p\n") << true
            << QStringList() << "without TLS"
            << "";
        QTest::newRow("bad security") << QByteArray("host=m.example.org\nsecurity=maybe\nfrom=a@example.org\n") << true
                                      << QStringList() << "security"
                                      << "";
        // 99999 is above 65535, the highest TCP port.
        QTest::newRow("bad port") << QByteArray("host=m.example.org\nport=99999\nfrom=a@example.org\n") << true
                                  << QStringList() << "port"
                                  << "";
        QTest::newRow("not KEY=VALUE") << QByteArray("host\n") << true << QStringList() << "KEY=VALUE"
                                       << "";
    }
    void settingsComeFromAFileAndTheEnvironment()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, privateFile);
        QFETCH(QStringList, environment);
        QFETCH(QString, error);
        QFETCH(QString, url);
        QTemporaryDir dir;
        QString path;
        // An empty column means no file at all, and load() then gets an empty path.
        if (!file.isEmpty()) {
            path = dir.filePath("mail.conf");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
            f.close();
            // Permissions are set in both cases, so the umask of the machine does not decide the
            // outcome.
            QVERIFY(f.setPermissions(privateFile ? (QFile::ReadOwner | QFile::WriteOwner)
                                                 : (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)));
        }
        // Starts empty and not from the system's environment, so DUZUZUDA_SMTP_ variables set on
        // the machine cannot change a row.
        QProcessEnvironment env;
        // Splits at the first = only, so a value could itself contain one.
        for (const QString &pair : environment)
            env.insert(pair.section('=', 0, 0), pair.section('=', 1));
        const auto loaded = MailSettings::load(path, env);
        if (!error.isEmpty()) {
            QVERIFY(!loaded);
            QVERIFY2(loaded.error().contains(error), qPrintable(loaded.error()));
            return;
        }
        QVERIFY2(loaded, qPrintable(loaded.error()));
        QCOMPARE(loaded->configured(), !url.isEmpty());
        if (!url.isEmpty())
            QCOMPARE(loaded->url(), url);
    }
};

// MailTest takes a Backend in its constructor, which QTEST_MAIN could not supply.
DZ_SERVER_TEST_MAIN(MailTest)
#include "tst_mail.moc"
