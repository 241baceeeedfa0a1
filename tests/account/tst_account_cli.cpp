/*
 * Drives the command-line program as a child process and checks its exit code, its JSON or text on
 * stdout, its messages on stderr and the HTTP requests it makes. Before each test init() supplies
 * a new data directory and an emptied server; the test then scripts replies, calls cli() and
 * compares the returned Run with the requests in received. The server lives on the test's own
 * thread and answers only while an event loop runs, so cli() waits through a signal spy. State
 * passes from one run to the next within a test through the data directory alone.
 */
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// A small HTTP/1.1 server on 127.0.0.1 with scripted replies per "METHOD /path"
// (several replies for one route are used in order, the last one repeats; unknown
// routes answer 404), and a record of every request received.
class ScriptedServer : public QObject {
public:
    // The headers here are extras: readFrom() adds Content-Type, Connection and Content-Length
    // itself, and words the status line as OK below 400 and Error from there on.
    struct Reply {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Received {
        QString route; // "POST /login"
        QHash<QByteArray, QByteArray> headers; // names in lower case
        // Fields stay in the order sent and repeats are kept, so comparing the whole list also
        // catches a surplus or missing field.
        QList<QPair<QString, QString>> form;

        // Returns the first field of that name, or a null string if there is none. A null string
        // compares equal to an empty one, so this does not tell a missing field from a blank one.
        QString formValue(const QString &name) const
        {
            for (const auto &field : form)
                if (field.first == name)
                    return field.second;
            return {};
        }
    };

    ScriptedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every connection that is waiting, so none is left behind if several arrived
            // before the signal was handled.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // Port 0 lets the system choose a free port, so url() is meaningful only once this has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Appends and never replaces: a test can call it again after serverForFirstStart() to queue
    // the reply for a later request on the same route.
    void on(const QString &route, Reply reply) { m_routes[route].append(std::move(reply)); }
    // Leaves the server listening, so the port and url() stay the same for the whole run.
    void clear()
    {
        m_routes.clear();
        received.clear();
    }
    int count(const QString &route) const
    {
        return int(
            std::count_if(received.begin(), received.end(), [&](const Received &r) { return r.route == route; }));
    }
    // Null if the route was never requested. The pointer leads into received, so it holds only
    // until another request is appended or clear() runs; use it after the program has ended.
    const Received *last(const QString &route) const
    {
        for (auto it = received.rbegin(); it != received.rend(); ++it)
            if (it->route == route)
                return &*it;
        return nullptr;
    }

    QList<Received> received;

private:
    // Splits at the ampersands before decoding, so an escaped %26 inside a value does not cut it
    // in two.
    static QList<QPair<QString, QString>> parseForm(const QByteArray &body)
    {
        QList<QPair<QString, QString>> form;
        for (const QByteArray &pair : body.split('&')) {
            // An empty body splits into one empty piece; skipping it gives a request without a
            // body an empty form.
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            auto decode = [](QByteArray part) {
                // Plus signs must become spaces before the percent escapes are decoded, or an
                // escaped %2B would end up as a space too. In this order calm%2Bsea%26sky+1 gives
                // calm+sea&sky 1.
                part.replace('+', ' ');
                return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
            };
            form.append({decode(pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1))});
        }
        return form;
    }

    // Serves one request per connection. TCP may deliver it in pieces, so this can run several
    // times for one socket: it returns early while anything is missing, and only a complete
    // request is recorded and answered.
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return at the end of each line; the
        // trimmed() calls below take it off.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        // Without at least a method and a target there is no route to look up, so the connection
        // is dropped unanswered.
        if (requestLine.size() < 2) {
            socket->abort();
            return;
        }
        Received request;
        // Stays 0 when no Content-Length is sent, so such a request is complete at the blank line.
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon <= 0)
                continue;
            // Header names are case-insensitive in HTTP, so tests look them up in lower case
            // whatever the client wrote. If a header is repeated, the last value wins.
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            request.headers.insert(name, lines[i].mid(colon + 1).trimmed());
            if (name == "content-length")
                length = lines[i].mid(colon + 1).trimmed().toLongLong();
        }
        // The 4 is the length of the blank-line separator. While the body is incomplete the buffer
        // is kept, and the headers are parsed afresh when more data arrives.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        // Drops any query but keeps the escapes, so %2F in an id is not confused with a slash
        // between path segments. Routes given to on() must therefore be written in escaped form.
        const QString path = QUrl(QString::fromLatin1(requestLine[1])).path(QUrl::FullyEncoded);
        request.route = QString::fromLatin1(requestLine[0]) + QLatin1Char(' ') + path;
        request.form = parseForm(buffer.mid(headerEnd + 4, length));
        // Ends the life of buffer, which is a reference into this hash, so the form has to be
        // parsed before this point.
        m_buffers.remove(socket);

        Reply reply{404, "not found", {}};
        auto route = m_routes.find(request.route);
        // A reply is used up only while another is queued behind it: with A and B scripted, three
        // requests get A, B and B.
        if (route != m_routes.end() && !route->isEmpty())
            reply = route->size() > 1 ? route->takeFirst() : route->first();
        // Recorded before the answer is written, so a request is already in the list when the
        // client acts on its reply.
        received.append(std::move(request));

        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status < 400 ? " OK" : " Error") +
            "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(reply.body.size()) + "\r\n";
        for (const auto &header : reply.headers)
            out += header.first + ": " + header.second + "\r\n";
        out += "\r\n" + reply.body;
        socket->write(out);
        // Closes only after the pending bytes are written, so the reply is not cut short. It also
        // keeps the promise of the Connection: close header.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, QList<Reply>> m_routes;
    // Bytes received so far for sockets whose request is not complete yet.
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Has m1 and m3 but deliberately not m2, which the signed-in profile lists as a favourite. The
// favourites tests depend on that gap, so adding m2 here would empty one of their rows of meaning.
const QByteArray kCatalogue =
    R"({"Meditations":[{"id":"m1","categories":["A"],"categoriesOrder":[1],"fileName":"calm"},)"
    R"({"id":"m3","categories":["A"],"categoriesOrder":[2],"fileName":"sea"}],"Categories":[{"id":"A","order":1}]})";
// The order m1, m2 matters as well: the favourites tests expect a new entry to come after these
// two.
const QByteArray kSignedInProfile =
    R"({"email":"kim@example.org","anonymous":false,"favoriteMeditations":["m1","m2"]})";
// The plus, the ampersand and the space all have a special meaning in form encoding, so the
// password comes back equal only if the program escapes it properly.
const QString kPassword = QStringLiteral("calm+sea&sky 1");

// A success reply that hands out credentials in its headers, not in its body. With no hash given,
// the hash header is left out altogether.
ScriptedServer::Reply okWith(const QByteArray &token, const QByteArray &hash = {})
{
    ScriptedServer::Reply reply{200, R"({"message":"","status":0})", {{"Duzuzuda-Authorization", token}}};
    if (!hash.isEmpty())
        reply.headers.append({"Duzuzuda-Hash", hash});
    return reply;
}

// Comparing text makes a failed QCOMPARE show readable JSON. The library keeps object keys sorted,
// so equal objects give equal text, and expected strings written by hand must have their keys in
// alphabetical order.
QString dump(const json &j)
{
    return QString::fromStdString(j.dump());
}

} // namespace

// The account commands of the headless front end, run as a separate process against a
// scripted server on 127.0.0.1 (or with --offline): what each prints, what it sends.
class TestAccountCli : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    ScriptedServer m_server;
    // Only ever counts up, so no two tests share a data directory.
    int m_devices = 0;
    QString m_device;

    // exitCode stays -1 if the program does not start, runs too long or crashes, which keeps those
    // cases apart from the 0, 1 and 2 that the tests expect of it.
    struct Run {
        int exitCode = -1;
        QByteArray stdoutText;
        QByteArray stderrText;
        json output;
    };

    // Runs the program once and returns when it has ended. stdinText is everything it gets to
    // read, and offline swaps the two server options for --offline.
    Run cli(const QStringList &command, const QString &stdinText = {}, bool offline = false)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A private home with no keyring: the credentials go to the file in the data dir.
        const QString home = m_tmp.filePath(QStringLiteral("home"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
        // Cleared so that the session running the tests cannot influence the program through them;
        // server and mode are to come from the arguments below.
        for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DUZUZUDA_SERVER", "DUZUZUDA_CONTENT", "DUZUZUDA_OFFLINE"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.setProgram(qEnvironmentVariable("DZ_CLI"));
        // The directory stays the same for all calls within one test, so a second call finds what
        // the first one stored.
        QStringList args{QStringLiteral("--data-dir"), m_device};
        if (offline)
            args << QStringLiteral("--offline");
        else
            args << QStringLiteral("--server") << m_server.url() << QStringLiteral("--content") << m_server.url();
        p.setArguments(args + command);
        // Attached before the start, so that a program which ends during waitForStarted() is still
        // noticed. Without this and the isEmpty() check below, the wait would run to its full 60
        // seconds.
        QSignalSpy finished(&p, &QProcess::finished);
        p.start();
        Run r;
        if (!p.waitForStarted(30000))
            return r;
        p.write(stdinText.toUtf8());
        // Gives the program an end of input after the text, so a command that reads a password
        // cannot hang waiting for more.
        p.closeWriteChannel();
        // The server answers on this process's event loop, so wait without blocking it.
        if (finished.isEmpty() && !finished.wait(60000)) {
            p.kill();
            // Lets the killed process really end before p is destroyed.
            p.waitForFinished();
            return r;
        }
        // The exit code means nothing after a crash, so that case is reported as -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.stdoutText = p.readAllStandardOutput();
        r.stderrText = p.readAllStandardError();
        // The last argument turns exceptions off: text that is not JSON, such as the plain stats
        // output or an empty stdout, gives a discarded value and the test can go on to look at the
        // raw text.
        r.output =
            json::parse(r.stdoutText.constData(), r.stdoutText.constData() + r.stdoutText.size(), nullptr, false);
        return r;
    }

    // A server that answers a first start: anonymous registration and an anonymous profile.
    void serverForFirstStart(const QByteArray &profile = R"({"anonymous":true})")
    {
        m_server.on("GET /ping", {200, "pong", {}});
        // The catalogue travels as a string holding JSON inside appData, not as a nested object,
        // so it has to be parsed a second time at the other end.
        const json container = {{"id", "doc"}, {"version", "5"}, {"json", kCatalogue.toStdString()}};
        m_server.on("GET /data/retrieve",
                    {200, QByteArray::fromStdString(json{{"appData", container}, {"version", "5"}}.dump()), {}});
        // TOKEN-A marks the anonymous account: later checks look for it in the authorization
        // header and in the sign-in form.
        m_server.on("GET /registerAnonymous", okWith("TOKEN-A", "HASH-A"));
        m_server.on("GET /profile", {200, profile, {}});
    }

    // Prepares stored state, so it has to be called before cli(). True only if every byte was
    // accepted.
    bool writeDeviceFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(QDir(m_device).filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    // If a check here fails, QTest runs none of the tests, so the helpers can count on the program
    // path, the temporary directory and the port.
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariableIsEmpty("DZ_CLI"));
        QVERIFY(m_tmp.isValid());
        QVERIFY(m_server.listen());
    }

    // Every test on a device of its own.
    void init()
    {
        // QTest calls init() before each data row too, so rows do not see each other's files or
        // requests.
        m_device = m_tmp.filePath(QStringLiteral("device-%1").arg(++m_devices));
        QVERIFY(QDir().mkpath(m_device));
        m_server.clear();
    }

    // Offline, everything has to come from the two files: the profile gives the signed-in user and
    // the favourites. No credentials were stored, so hasToken is false, and no catalogue was
    // loaded, so there are 0 meditations.
    void startWithoutServerPrintsTheStoredState()
    {
        QVERIFY(writeDeviceFile(QStringLiteral("profile.json"), kSignedInProfile));
        QVERIFY(writeDeviceFile(QStringLiteral("achievements.json"), R"({"NewSessions":4,"NewMindfulMinutes":40})"));
        const Run r = cli({QStringLiteral("start")}, {}, true);
        QCOMPARE(r.exitCode, 0);
        // The file holds only two of the nine figures; the rest are expected as 0, not left out.
        json achievements = {{"LastDayStreak", 0},      {"NewDayStreak", 0},       {"LastLongestStreak", 0},
                             {"NewLongestStreak", 0},   {"LastSessions", 0},       {"NewSessions", 4},
                             {"LastMindfulMinutes", 0}, {"NewMindfulMinutes", 40}, {"LastSessionTimestamp", 0}};
        const json expected = {{"online", false},
                               {"authOnline", false},
                               {"catalogueVersion", nullptr},
                               {"meditations", 0},
                               {"loggedIn", true},
                               {"anonymous", false},
                               {"email", "kim@example.org"},
                               {"hasToken", false},
                               {"favorites", json::array({"m1", "m2"})},
                               {"achievements", achievements}};
        QCOMPARE(dump(r.output), dump(expected));
    }

    // Follows two sessions through the counters. Each Last figure is expected to hold the value
    // from before the session: 25 and then 5 minutes give LastMindfulMinutes 25 and
    // NewMindfulMinutes 30.
    void logSessionAndStats()
    {
        Run r = cli({QStringLiteral("log-session"), QStringLiteral("25")}, {}, true);
        QCOMPARE(r.exitCode, 0);
        const json &first = r.output["achievements"];
        QCOMPARE(dump(first["NewSessions"]), dump(1));
        QCOMPARE(dump(first["NewDayStreak"]), dump(1));
        QCOMPARE(dump(first["NewLongestStreak"]), dump(1));
        QCOMPARE(dump(first["NewMindfulMinutes"]), dump(25));
        QVERIFY(first["LastSessionTimestamp"].get<qint64>() > 0);

        r = cli({QStringLiteral("log-session"), QStringLiteral("5")}, {}, true);
        QCOMPARE(r.exitCode, 0);
        // A copy, because r is assigned again below while these figures are still needed. The
        // reference first above is no longer valid after such an assignment.
        const json second = r.output;
        // Nine is the full set of figures, as listed in the start test above.
        QCOMPARE(second["achievements"].size(), std::size_t(9));
        QCOMPARE(dump(second["achievements"]["LastSessions"]), dump(1));
        QCOMPARE(dump(second["achievements"]["NewSessions"]), dump(2));
        QCOMPARE(dump(second["achievements"]["LastMindfulMinutes"]), dump(25));
        QCOMPARE(dump(second["achievements"]["NewMindfulMinutes"]), dump(30));
        // Both sessions are in the device's history too, on today's date.
        QCOMPARE(dump(second["historySessions"]), dump(2));
        QCOMPARE(dump(second["session"]["minutes"]), dump(5));
        QCOMPARE(second["session"]["day"].get<std::string>(), QDate::currentDate().toString(Qt::ISODate).toStdString());

        // stats changes nothing.
        for (int i = 0; i < 2; ++i) {
            // Done twice, so that a change made by the first run would show up in the second.
            r = cli({QStringLiteral("stats"), QStringLiteral("--json")}, {}, true);
            QCOMPARE(r.exitCode, 0);
            QCOMPARE(dump(r.output["achievements"]), dump(second["achievements"]));
        }
        // Without --json: the same figures in words.
        r = cli({QStringLiteral("stats")}, {}, true);
        QCOMPARE(r.exitCode, 0);
        const QString text = QString::fromUtf8(r.stdoutText);
        // The column spacing and the singular in 1 day are part of what is checked.
        for (const char *line :
             {"Day streak:      1 day\n", "Longest streak:  1 day\n", "Sessions:        2\n", "Mindful minutes: 30\n"})
            QVERIFY2(text.contains(QLatin1String(line)), qPrintable(text));
        // The time of the run is not known in advance, so only its format is checked.
        QVERIFY2(QRegularExpression(QStringLiteral("Last session:    \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\n"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
    }

    // Without an achievements file the figures are 0, with the plural for days, and words replace
    // the missing time. The whole output is compared, so an extra line fails as well.
    void statsOnAFreshDevice()
    {
        const Run r = cli({QStringLiteral("stats")}, {}, true);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(QString::fromUtf8(r.stdoutText),
                 QStringLiteral("Day streak:      0 days\nLongest streak:  0 days\n"
                                "Sessions:        0\nMindful minutes: 0\n"
                                "Last session:    none yet\n"));
    }

    // Eight counts at the same moment on one device: every one is in the file.
    void concurrentLogSessionsAllCount()
    {
        // cli() waits for its program to end, so the processes are started directly here to make
        // them overlap.
        QList<QProcess *> runs;
        for (int i = 0; i < 8; ++i) {
            auto *p = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("HOME"), m_tmp.filePath(QStringLiteral("home")));
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            p->setProcessEnvironment(env);
            p->start(qEnvironmentVariable("DZ_CLI"),
                     {QStringLiteral("--data-dir"), m_device, QStringLiteral("--offline"),
                      QStringLiteral("log-session"), QStringLiteral("5")});
            runs.append(p);
        }
        for (QProcess *p : runs) {
            // This wait may block the event loop, unlike the one in cli(), because offline runs
            // need no answer from the server in this process.
            QVERIFY(p->waitForFinished(60000));
            QCOMPARE(p->exitCode(), 0);
        }
        const Run r = cli({QStringLiteral("stats"), QStringLiteral("--json")}, {}, true);
        // Whatever the order, the last process to count must find 7 sessions and 35 minutes and
        // leave 8 and 40. An update overwritten by another process would lower these figures.
        QCOMPARE(dump(r.output["achievements"]["NewSessions"]), dump(8));
        QCOMPARE(dump(r.output["achievements"]["LastSessions"]), dump(7));
        QCOMPARE(dump(r.output["achievements"]["NewMindfulMinutes"]), dump(40));
        QCOMPARE(dump(r.output["achievements"]["LastMindfulMinutes"]), dump(35));
        // And every one is in the history.
        QFile history(QDir(m_device).filePath(QStringLiteral("history.json")));
        QVERIFY(history.open(QIODevice::ReadOnly));
        QCOMPARE(json::parse(history.readAll().toStdString())["sessions"].size(), std::size_t(8));
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("log-session without minutes") << QStringList{"log-session"};
        QTest::newRow("log-session negative") << QStringList{"log-session", "-1"};
        QTest::newRow("log-session with two more words") << QStringList{"log-session", "5", "a", "b"};
        QTest::newRow("log-session not a number") << QStringList{"log-session", "ten"};
        QTest::newRow("login without e-mail") << QStringList{"login"};
        // The password is read from standard input, so a second word is one argument too many.
        QTest::newRow("login with the password as argument") << QStringList{"login", "kim@example.org", "secret"};
        QTest::newRow("favorite without id") << QStringList{"favorite"};
        QTest::newRow("stats with argument") << QStringList{"stats", "x"};
        QTest::newRow("favorite with a bad switch") << QStringList{"favorite", "m1", "yes"};
        QTest::newRow("favorite with too many") << QStringList{"favorite", "m1", "on", "off"};
        QTest::newRow("change-password without id") << QStringList{"change-password"};
    }
    // Exit code 2 sets wrong usage apart from 1, a command that was understood but failed. The
    // missing achievements file shows that a bad log-session stopped before counting anything.
    void badUsage()
    {
        QFETCH(QStringList, command);
        const Run r = cli(command, {}, true);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.stdoutText.isEmpty());
        QVERIFY(!QFile::exists(QDir(m_device).filePath(QStringLiteral("achievements.json"))));
    }

    // A registration reply whose token header is sent empty: no token and so no
    // Authorization header, but the hash credential is kept, and the next start signs
    // in with it instead of registering again.
    void emptyTokenKeepsTheHash()
    {
        m_server.on("GET /ping", {200, "pong", {}});
        m_server.on("GET /profile", {200, R"({"anonymous":true})", {}});
        m_server.on(
            "GET /registerAnonymous",
            {200, R"({"message":"","status":0})", {{"Duzuzuda-Authorization", ""}, {"Duzuzuda-Hash", "HASH-E"}}});
        // Reached only by a start that already holds a hash. This reply carries a token and no new
        // hash.
        m_server.on("POST /loginHash", okWith("TOKEN-B"));
        Run r = cli({QStringLiteral("start")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(dump(r.output["hasToken"]), dump(false));
        QVERIFY(m_server.last("GET /profile"));
        QVERIFY(!m_server.last("GET /profile")->headers.contains("authorization"));

        r = cli({QStringLiteral("start")});
        QCOMPARE(r.exitCode, 0);
        // The count covers both starts, so 1 means that the second did not register again.
        QCOMPARE(m_server.count("GET /registerAnonymous"), 1);
        QCOMPARE(m_server.count("POST /loginHash"), 1);
        QCOMPARE(m_server.last("POST /loginHash")->formValue("hash"), QStringLiteral("HASH-E"));
        QCOMPARE(dump(r.output["hasToken"]), dump(true));
    }

    // An empty reply marks the accepted row, for which login() supplies the credentials itself.
    // profileLoads counts over the whole run: 1 for the load at the start, one more after a
    // refusal the program could read, and two more after a successful sign-in.
    void login_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("profileLoads");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("accepted") << 200 << QByteArray() << R"({"errors":"","loggedIn":true,"status":0})" << 3 << 0
                                  << QString();
        // The same two errors appear in two forms: each ended by a newline in the JSON, and joined
        // by a semicolon on the single stderr line.
        QTest::newRow("refused")
            << 200
            << QByteArray(
                   R"({"status":1,"errors":[{"field":"password","message":"Wrong password"},{"field":"username","message":"Unknown"}]})")
            << R"({"errors":"Wrong password\nUnknown\n","loggedIn":false,"status":1})" << 2 << 1
            << "duzuzuda-cli: sign-in refused: Wrong password; Unknown\n";
        // The body claims status 0, but the HTTP error overrules it: status is null and nobody is
        // signed in.
        QTest::newRow("server error") << 500 << QByteArray(R"({"status":0})")
                                      << R"({"errors":"","loggedIn":false,"status":null})" << 1 << 1
                                      << "duzuzuda-cli: sign-in failed: no answer from the server\n";
        QTest::newRow("not json") << 200 << QByteArray("<html>") << R"({"errors":"","loggedIn":false,"status":null})"
                                  << 1 << 1 << "duzuzuda-cli: sign-in failed: no answer from the server\n";
    }
    void login()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, reply);
        QFETCH(QString, expected);
        QFETCH(int, profileLoads);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        serverForFirstStart();
        // Queued behind the anonymous profile, so the load at the start still sees an anonymous
        // user and the loads after the sign-in see the new one.
        if (reply.isEmpty())
            m_server.on("GET /profile", {200, kSignedInProfile, {}});
        m_server.on("POST /login",
                    reply.isEmpty() ? okWith("TOKEN-U", "HASH-U") : ScriptedServer::Reply{httpStatus, reply, {}});

        // The newline only ends the input line; the form check below shows that it is not sent as
        // part of the password.
        const Run r = cli({QStringLiteral("login"), QStringLiteral("kim@example.org")}, kPassword + QLatin1Char('\n'));
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(dump(r.output), expected);
        // Only the failure says something; a password read from a pipe is not prompted for.
        if (message.isEmpty())
            QVERIFY2(!r.stderrText.contains("duzuzuda-cli:"), r.stderrText.constData());
        else
            QVERIFY2(QString::fromUtf8(r.stderrText).contains(message), r.stderrText.constData());
        QVERIFY(!r.stderrText.contains("Password:"));
        QCOMPARE(m_server.count("GET /profile"), profileLoads);
        const auto *sent = m_server.last("POST /login");
        QVERIFY(sent);
        // The anonymous account's token goes along as a form field, not as an authorization
        // header, which the next check requires to be absent.
        QCOMPARE(sent->form,
                 (QList<QPair<QString, QString>>{
                     {"username", "kim@example.org"}, {"password", kPassword}, {"token", "TOKEN-A"}}));
        QVERIFY(!sent->headers.contains("authorization"));
        // The password must not appear on either stream. The two prefixes cover the token and hash
        // of both the anonymous and the signed-in account.
        QVERIFY(!r.stdoutText.contains(kPassword.toUtf8()));
        QVERIFY(!r.stderrText.contains(kPassword.toUtf8()));
        QVERIFY(!r.stderrText.contains("TOKEN-") && !r.stderrText.contains("HASH-"));
    }

    // Registering creates the account and stops there: no sign-in request follows and the profile
    // is loaded only once, at the start. Unlike a sign-in, the request carries the anonymous
    // bearer token.
    void registerSignsNobodyIn()
    {
        serverForFirstStart();
        m_server.on("POST /register", {200, R"({"status":0})", {}});
        const Run r =
            cli({QStringLiteral("register"), QStringLiteral("new@example.org")}, kPassword + QLatin1Char('\n'));
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(dump(r.output), QStringLiteral(R"({"errors":"","loggedIn":false,"status":0})"));
        const auto *sent = m_server.last("POST /register");
        QVERIFY(sent);
        QCOMPARE(sent->form, (QList<QPair<QString, QString>>{{"email", "new@example.org"}, {"password", kPassword}}));
        QCOMPARE(sent->headers.value("authorization"), QByteArray("Bearer TOKEN-A"));
        QCOMPARE(m_server.count("POST /login"), 0);
        QCOMPARE(m_server.count("GET /profile"), 1);
    }

    // A refusal in the body is a failure although the HTTP status is 200.
    void registerRefusedFails()
    {
        serverForFirstStart();
        m_server.on("POST /register", {200, R"({"status":1,"errors":[{"field":"email","message":"Taken"}]})", {}});
        const Run r =
            cli({QStringLiteral("register"), QStringLiteral("new@example.org")}, kPassword + QLatin1Char('\n'));
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(dump(r.output), QStringLiteral(R"({"errors":"Taken\n","loggedIn":false,"status":1})"));
        QVERIFY2(r.stderrText.contains("duzuzuda-cli: registration refused: Taken\n"), r.stderrText.constData());
    }

    // The printed result beside whether the command's own request succeeded: after a
    // failed request the result is a connection check, true while the server answers.
    void outcomes_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("exitCode");
        const QStringList logout{"logout"};
        const QStringList reset{"reset-password", "kim@example.org"};
        // The slash and the question mark have to be escaped for the id to stay a single path
        // segment, hence the %2F and %3F in the expected routes.
        const QStringList change{"change-password", "reset/1?x"};
        QTest::newRow("logout") << logout << "GET /logout" << 200 << false << R"({"requestOk":true,"result":true})"
                                << 0;
        // After a failed request logout prints null as its result, while reset-password and
        // change-password print false.
        QTest::newRow("logout refused") << logout << "GET /logout" << 500 << false
                                        << R"({"requestOk":false,"result":null})" << 1;
        // The 200 plays no part in the offline rows, since outcomes() expects no request at all
        // there.
        QTest::newRow("logout offline") << logout << "GET /logout" << 200 << true
                                        << R"({"requestOk":false,"result":null})" << 1;
        QTest::newRow("reset") << reset << "POST /resetPassword" << 200 << false
                               << R"({"requestOk":true,"result":true})" << 0;
        // A refused request is a failure even while the server answers pings.
        QTest::newRow("reset refused, server up")
            << reset << "POST /resetPassword" << 500 << false << R"({"requestOk":false,"result":false})" << 1;
        QTest::newRow("reset offline") << reset << "POST /resetPassword" << 200 << true
                                       << R"({"requestOk":false,"result":false})" << 1;
        QTest::newRow("change") << change << "POST /changePassword/reset%2F1%3Fx" << 200 << false
                                << R"({"requestOk":true,"result":true})" << 0;
        QTest::newRow("change refused, server up") << change << "POST /changePassword/reset%2F1%3Fx" << 404 << false
                                                   << R"({"requestOk":false,"result":false})" << 1;
    }
    void outcomes()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, route);
        QFETCH(int, httpStatus);
        QFETCH(bool, offline);
        QFETCH(QString, expected);
        QFETCH(int, exitCode);
        serverForFirstStart();
        m_server.on(route, {httpStatus, {}, {}});
        const QString newPassword = QStringLiteral("still water+2&go");
        // Every command is given the password line, but only change-password is expected to send
        // it.
        const Run r = cli(command, newPassword + QLatin1Char('\n'), offline);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(dump(r.output), expected);
        // A failure says so in one line on stderr.
        QCOMPARE(r.stderrText.contains("duzuzuda-cli: "), exitCode != 0);
        // Exactly one request when online: a refused one is not tried again.
        QCOMPARE(m_server.count(route), offline ? 0 : 1);
        // Nothing was recorded offline, so last() would return null and the checks below would
        // read through it.
        if (offline)
            return;
        const auto *sent = m_server.last(route);
        if (command.first() == "change-password")
            QCOMPARE(sent->form, (QList<QPair<QString, QString>>{{"password", newPassword}}));
        if (command.first() == "reset-password")
            QCOMPARE(sent->form, (QList<QPair<QString, QString>>{{"email", "kim@example.org"}}));
        // One anonymous registration belongs to the start, so an accepted sign-out brings the
        // count to 2 and a refused one leaves it at 1.
        if (command.first() == "logout") {
            QCOMPARE(sent->headers.value("authorization"), QByteArray("Bearer TOKEN-A"));
            // A sign-out the server accepted is followed by a fresh anonymous account.
            QCOMPARE(m_server.count("GET /registerAnonymous"), httpStatus == 200 ? 2 : 1);
        }
        QVERIFY(!r.stdoutText.contains(newPassword.toUtf8()));
    }

    void favorites_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QStringList>("after");
        // Holds favorite, submitted and requestOk, in that order. So false,true,true means that
        // the meditation is no longer a favourite, the list was sent and the server accepted it.
        QTest::addColumn<QString>("results");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("toggle removes a favourite")
            << QStringList{"m1"} << 200 << QStringList{"m2"} << "false,true,true" << 0;
        QTest::newRow("toggle adds at the end")
            << QStringList{"m3"} << 200 << QStringList{"m1", "m2", "m3"} << "true,true,true" << 0;
        QTest::newRow("on adds") << QStringList{"m3", "on"} << 200 << QStringList{"m1", "m2", "m3"} << "true,true,true"
                                 << 0;
        QTest::newRow("off removes") << QStringList{"m1", "off"} << 200 << QStringList{"m2"} << "false,true,true" << 0;
        // m2 is a favourite that left the catalogue: it can still be removed.
        QTest::newRow("off removes one the catalogue lost")
            << QStringList{"m2", "off"} << 200 << QStringList{"m1"} << "false,true,true" << 0;
        // The printed list still contains m3: a refused submission does not take the change back,
        // it only clears requestOk and sets the exit code.
        QTest::newRow("submission refused")
            << QStringList{"m3"} << 500 << QStringList{"m1", "m2", "m3"} << "true,true,false" << 1;
    }
    void favorites()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, httpStatus);
        QFETCH(QStringList, after);
        QFETCH(QString, results);
        QFETCH(int, exitCode);
        serverForFirstStart(kSignedInProfile);
        m_server.on("POST /saveFavorites", {httpStatus, {}, {}});
        const Run r = cli(QStringList{QStringLiteral("favorite")} + arguments);
        QCOMPARE(r.exitCode, exitCode);
        // Made an array explicitly, because a default json value is null and would print as null
        // for an empty list.
        json list = json::array();
        for (const QString &f : after)
            list.push_back(f.toStdString());
        QCOMPARE(dump(r.output["id"]), dump(arguments.first().toStdString()));
        QCOMPARE(dump(r.output["favorites"]), dump(list));
        QCOMPARE(dump(r.output["favorite"]) + QLatin1Char(',') + dump(r.output["submitted"]) + QLatin1Char(',') +
                     dump(r.output["requestOk"]),
                 results);
        QCOMPARE(r.stderrText.contains("duzuzuda-cli: the favourites were not saved"), exitCode != 0);
        const auto *sent = m_server.last("POST /saveFavorites");
        QVERIFY(sent);
        QCOMPARE(sent->headers.value("authorization"), QByteArray("Bearer TOKEN-A"));
        // The form field holds JSON text with the complete new list, not just the entry that
        // changed, so the order is checked here too.
        QCOMPARE(sent->formValue("favorites"), dump(json{{"favoriteMeditations", list}}));
    }

    // Nothing is sent for an id the catalogue does not have, nor when the state is already
    // the one asked for.
    void favoritesNotSent_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Compared in full, including the final newline, whereas stderrText only has to occur
        // somewhere in the output.
        QTest::addColumn<QString>("stdoutText");
        QTest::addColumn<QString>("stderrText");
        QTest::newRow("unknown id") << QStringList{"NOPE"} << 1 << QString()
                                    << "duzuzuda-cli: no such meditation: NOPE\n";
        QTest::newRow("unknown id on") << QStringList{"NOPE", "on"} << 1 << QString()
                                       << "duzuzuda-cli: no such meditation: NOPE\n";
        // Asking for the state that already holds is a success. The answer then has changed set to
        // false and leaves out submitted and requestOk.
        QTest::newRow("already on") << QStringList{"m1", "on"} << 0
                                    << R"({"changed":false,"favorite":true,"favorites":["m1","m2"],"id":"m1"})"
                                       "\n"
                                    << QString();
        QTest::newRow("already off") << QStringList{"m3", "off"} << 0
                                     << R"({"changed":false,"favorite":false,"favorites":["m1","m2"],"id":"m3"})"
                                        "\n"
                                     << QString();
    }
    void favoritesNotSent()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, stdoutText);
        QFETCH(QString, stderrText);
        serverForFirstStart(kSignedInProfile);
        m_server.on("POST /saveFavorites", {200, {}, {}});
        const Run r = cli(QStringList{QStringLiteral("favorite")} + arguments);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(QString::fromUtf8(r.stdoutText), stdoutText);
        QVERIFY2(QString::fromUtf8(r.stderrText).contains(stderrText), r.stderrText.constData());
        QCOMPARE(m_server.count("POST /saveFavorites"), 0);
    }

    // A session logged with its meditation keeps the id and the catalogue's name in the
    // history; an id the catalogue does not have counts nothing.
    void logSessionWithItsMeditation()
    {
        // Runs online, because the id is looked up in the catalogue that the server supplies.
        serverForFirstStart(kSignedInProfile);
        Run r = cli({QStringLiteral("log-session"), QStringLiteral("12"), QStringLiteral("m1")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(dump(r.output["session"]["meditation"]), dump("m1"));
        QCOMPARE(dump(r.output["session"]["minutes"]), dump(12));
        QFile history(QDir(m_device).filePath(QStringLiteral("history.json")));
        QVERIFY(history.open(QIODevice::ReadOnly));
        const json stored = json::parse(history.readAll().toStdString());
        QCOMPARE(stored["sessions"].size(), std::size_t(1));
        // The catalogue above gives m1 no name field, so this text built around the id is what the
        // history is expected to hold.
        QCOMPARE(dump(stored["sessions"][0]["name"]), dump("[MED_NAME_m1]"));
        history.close();

        // Adds to the routes already scripted. The replies are the same, so it makes no difference
        // which of the two is served.
        serverForFirstStart(kSignedInProfile);
        r = cli({QStringLiteral("log-session"), QStringLiteral("12"), QStringLiteral("NOPE")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.stderrText.contains("no such meditation: NOPE"), r.stderrText.constData());
        // Read back by a separate offline run, so the figure comes from the device's files. It is
        // still 1, because only the session with m1 was counted.
        r = cli({QStringLiteral("stats"), QStringLiteral("--json")}, {}, true);
        QCOMPARE(dump(r.output["achievements"]["NewSessions"]), dump(1));
    }
};

// Provides a QCoreApplication without a graphical one: the sockets and the wait in cli() need its
// event loop, but no display.
QTEST_GUILESS_MAIN(TestAccountCli)
#include "tst_account_cli.moc"
