/*
 * Tests the deep-link receiver both inside this process and between copies of a helper program. A
 * helper gets a data directory and perhaps a link, and prints lines such as "owner",
 * "handed-over", "failed" or "link ..."; writing "add" to its input makes it add its handler, and
 * closing that input lets it end. The tests gather those lines, inspect the socket's folder and
 * connect plain local sockets to the name that socketName gives. initTestCase must run first,
 * because it sets the runtime folder from which the test and the helpers derive the same name.
 */
#include "platform/system/LocalLinkReceiver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int PROCESS_WAIT_MS = 20000;
// Used both as user id and as group id, for folders and for the listener that must not belong to
// the current user.
constexpr uid_t NOBODY = 65534;

QString helper()
{
    // Empty when the variable is not set, which initTestCase turns into a failure before any
    // helper is started.
    return QString::fromLocal8Bit(qgetenv("DZ_LINK_PROCESS"));
}

// The name an earlier build used when there was no runtime folder: a fixed place in the
// shared temporary folder, which any local user could take first.
QString sharedTempName(const QString &temp, const QString &dataDir)
{
    // canonicalFilePath is empty for a path that does not exist, so the data directory has to be
    // there before the name is computed. The user id and the path are hashed together, and the
    // first 24 of the 64 hex digits go into the name.
    const QByteArray key =
        QByteArray::number(qulonglong(::getuid())) + '\n' + QFileInfo(dataDir).canonicalFilePath().toUtf8();
    return temp + QStringLiteral("/duzuzuda-links-") +
        QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

// A listener run by another user on `path`: bound as this user, then listening as
// `nobody`, so its peer credentials name the other user. Returns the child's pid and a
// pipe on which it writes how many bytes it was sent, once its first connection ends.
std::pair<pid_t, int> foreignListener(const QString &path)
{
    // The child writes to report[1] and the parent reads from report[0]; each side closes the end
    // it does not use.
    int report[2];
    if (::pipe(report) != 0)
        return {-1, -1};
    const QByteArray native = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The zeroed structure supplies the terminator, since only the path's own bytes are copied
        // in. The path has to be shorter than sun_path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        // The order matters. The bind comes first, while the process may still enter the
        // owner-only folder; the group is changed before the user, because the right to change it
        // goes with the user id; listen comes last, because Linux records the credentials a client
        // sees at that call. A failed step ends the child with status 3, which the caller tells
        // apart from 0.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::setgid(NOBODY) != 0 ||
            ::setuid(NOBODY) != 0 || ::listen(fd, 4) != 0)
            ::_exit(3);
        // If nobody connects within the limit, the total stays 0 and is still reported.
        pollfd waiting{fd, POLLIN, 0};
        long total = 0;
        if (::poll(&waiting, 1, PROCESS_WAIT_MS) == 1) {
            const int peer = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            pollfd reading{peer, POLLIN, 0};
            // Counting stops after three seconds of silence, or when the peer closes or the read
            // fails.
            while (::poll(&reading, 1, 3000) == 1) {
                const ssize_t n = ::read(peer, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                total += n;
            }
        }
        // The count travels as decimal text, so "0" means that nothing was sent. _exit then ends
        // the child without running the exit handlers it inherited from the test process.
        const QByteArray said = QByteArray::number(qlonglong(total));
        (void)!::write(report[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(report[1]);
    // The caller takes over both values: it has to wait for the pid and close the read end.
    return {pid, report[0]};
}
} // namespace

// The deep-link receiver between two real processes on one data directory.
class TestLinkReceiver : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    // Shared by the tests that start with a runtime folder. They use different data directories,
    // so their socket names do not clash in it.
    QTemporaryDir runtime;

    // start returns before the helper is known to run, so a helper that cannot start shows up as a
    // timeout in the caller. Destroying the returned object kills a process that is still running,
    // which cleans up when a check fails midway.
    std::unique_ptr<QProcess> launch(const QStringList &args, const QProcessEnvironment &env)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->start(helper(), args);
        return p;
    }
    std::unique_ptr<QProcess> launch(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        return launch(args, env);
    }
    // A start with no runtime folder (su, cron, a remote shell): only the cache folder is the user's.
    static QProcessEnvironment withoutRuntime(const QString &cache, const QString &temp = {})
    {
        // initTestCase puts XDG_RUNTIME_DIR into this process's own environment, so it has to be
        // taken out of the copy again. TMPDIR is replaced only when a folder is given.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        if (!temp.isEmpty())
            env.insert(QStringLiteral("TMPDIR"), temp);
        return env;
    }
    // Lines the process has printed so far, gathered as they arrive.
    static QStringList lines(QProcess &p, QStringList &seen)
    {
        // Only whole lines are taken; half a line stays buffered for the next call. The lines are
        // added to `seen` because the QTRY macros evaluate their expression repeatedly, and a line
        // read in one round must still be there in the next.
        while (p.canReadLine())
            seen << QString::fromUtf8(p.readLine()).trimmed();
        return seen;
    }
    // A start that found no safe place runs on its own, with its own link.
    void expectRunsAlone(QProcess &p, const QString &link)
    {
        // "failed" is awaited before "add" is sent, so the link has to outlive the failed start
        // and reach a handler added afterwards. Closing the input then has to end the helper with
        // exit code 0.
        QStringList said;
        QTRY_VERIFY_WITH_TIMEOUT(lines(p, said).contains(QStringLiteral("failed")), PROCESS_WAIT_MS);
        p.write("add\n");
        QTRY_VERIFY_WITH_TIMEOUT(lines(p, said).contains(QStringLiteral("link ") + link), PROCESS_WAIT_MS);
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(PROCESS_WAIT_MS));
        QCOMPARE(p.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        // When a check in initTestCase fails, Qt Test runs none of the other tests.
        QVERIFY(!helper().isEmpty());
        QVERIFY(dataDir.isValid() && runtime.isValid());
        // Leaves mode 0700, the owner-only access that the XDG rules require of a runtime folder.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The processes and this test name the socket from the same runtime folder.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    void aSecondProcessHandsItsLinkOverAndALinkThatStartedTheAppWaitsForTheHandler()
    {
        QStringList ownerSaid;
        // The owner is itself started with a link and has no handler yet, so this link has to wait
        // inside the receiver.
        auto owner = launch({dataDir.path(), QStringLiteral("duzuzuda://forgotpassword/first")});
        QTRY_VERIFY_WITH_TIMEOUT(lines(*owner, ownerSaid).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);

        // Owner-only: the socket lives in a folder of the user's runtime folder that only its owner can enter.
        const QString name = dz::LocalLinkReceiver::socketName(dataDir.path()).value_or(QString());
        // When there is no usable place, value_or gives an empty name, and this check fails
        // instead of an empty optional being read.
        QVERIFY(name.startsWith(runtime.path() + QLatin1Char('/')));
        // Qt reports the current user's own rights as User bits beside the Owner bits. Masking
        // them out leaves a comparison with exactly 0700, in which any group or other bit fails.
        QCOMPARE(QFileInfo(QFileInfo(name).path()).permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(QFileInfo::exists(name));

        auto second = launch({dataDir.path(), QStringLiteral("duzuzuda://forgotpassword/second")});
        // The second process ends by itself, without "add" and without its input being closed.
        QVERIFY(second->waitForFinished(PROCESS_WAIT_MS));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second->readAllStandardOutput()).trimmed(), QStringLiteral("handed-over"));

        // Nothing is delivered before the handler is added, then each link once.
        QVERIFY(!lines(*owner, ownerSaid).join(' ').contains(QStringLiteral("link")));
        owner->write("add\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            lines(*owner, ownerSaid).contains(QStringLiteral("link duzuzuda://forgotpassword/second")),
            PROCESS_WAIT_MS);
        // Comparing the whole list checks the order as well: the owner's own link comes before the
        // one handed over, and neither is repeated.
        QCOMPARE(
            ownerSaid,
            (QStringList{"owner", "link duzuzuda://forgotpassword/first", "link duzuzuda://forgotpassword/second"}));

        // By now the handler exists, so this link arrives without another "add". The first link
        // must not be replayed along with it, hence the count of 1.
        auto third = launch({dataDir.path(), QStringLiteral("duzuzuda://forgotpassword/third")});
        QVERIFY(third->waitForFinished(PROCESS_WAIT_MS));
        QTRY_VERIFY_WITH_TIMEOUT(
            lines(*owner, ownerSaid).contains(QStringLiteral("link duzuzuda://forgotpassword/third")), PROCESS_WAIT_MS);
        QCOMPARE(ownerSaid.count(QStringLiteral("link duzuzuda://forgotpassword/first")), 1);

        // Another data directory has an owner of its own.
        QTemporaryDir other;
        // Started while the first owner is still running, so it can only become owner if the name
        // depends on the data directory.
        auto elsewhere = launch({other.path()});
        QStringList elsewhereSaid;
        QTRY_VERIFY_WITH_TIMEOUT(lines(*elsewhere, elsewhereSaid).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);
        elsewhere->closeWriteChannel();
        QVERIFY(elsewhere->waitForFinished(PROCESS_WAIT_MS));

        owner->closeWriteChannel();
        QVERIFY(owner->waitForFinished(PROCESS_WAIT_MS));
    }

    void withoutARuntimeFolderTheLinkStaysInTheUsersOwnCacheFolder()
    {
        QTemporaryDir cache;
        QTemporaryDir dir;
        // Another local user listens first where a start without a runtime folder once looked,
        // having taken the temporary runtime folder's name so that Qt refuses it.
        QTemporaryDir temp;
        // Without XDG_RUNTIME_DIR, Qt falls back to a folder called "runtime-" plus the user name
        // inside the temporary folder. Creating it here first occupies that name.
        QVERIFY(QDir(temp.path())
                    .mkdir(QStringLiteral("runtime-") + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name)));
        const QByteArray taken = QFile::encodeName(temp.path() + QStringLiteral("/runtime-") +
                                                   QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name));
        // Root can hand the folder to another user. An ordinary user cannot give files away, so
        // removing every permission stands in for that. Both are undone at the end, so that the
        // temporary folder can be deleted.
        if (::getuid() == 0)
            QCOMPARE(::chown(taken.constData(), NOBODY, NOBODY), 0);
        else
            QCOMPARE(::chmod(taken.constData(), 0), 0);
        QLocalServer squatter;
        QVERIFY(squatter.listen(sharedTempName(temp.path(), dir.path())));
        int squatted = 0;
        // One signal can stand for several waiting connections, so the loop empties the queue.
        // Every connection counts, even one that sends nothing.
        connect(&squatter, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket *s = squatter.nextPendingConnection()) {
                ++squatted;
                s->deleteLater();
            }
        });

        QStringList ownerSaid;
        auto owner = launch({dir.path()}, withoutRuntime(cache.path(), temp.path()));
        QTRY_VERIFY_WITH_TIMEOUT(lines(*owner, ownerSaid).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);
        const QString folder = cache.path() + QStringLiteral("/duzuzuda-links");
        struct stat st { };
        // lstat does not follow links, so the next check proves a real directory and not a symlink
        // to one.
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        // Sockets are listed only with the System filter. The single entry is the owner's socket.
        QCOMPARE(QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot).size(), 1);

        // It needs the same cache and temporary folders as the owner, or it would look for the
        // socket elsewhere and become an owner itself.
        auto second = launch({dir.path(), QStringLiteral("duzuzuda://forgotpassword/secret")},
                             withoutRuntime(cache.path(), temp.path()));
        QVERIFY(second->waitForFinished(PROCESS_WAIT_MS));
        QCOMPARE(QString::fromUtf8(second->readAllStandardOutput()).trimmed(), QStringLiteral("handed-over"));
        owner->write("add\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            lines(*owner, ownerSaid).contains(QStringLiteral("link duzuzuda://forgotpassword/secret")),
            PROCESS_WAIT_MS);
        // Checked after the link has arrived, when both starts have already chosen where to
        // connect.
        QCOMPARE(squatted, 0);
        owner->closeWriteChannel();
        QVERIFY(owner->waitForFinished(PROCESS_WAIT_MS));
        ::chown(taken.constData(), ::getuid(), ::getgid());
        ::chmod(taken.constData(), 0700);
    }

    void aFolderThatIsNotPrivateIsNotUsed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to others") << "open";
        QTest::newRow("a link to another folder") << "symlink";
        QTest::newRow("a file") << "file";
        QTest::newRow("another user's folder") << "foreign";
        QTest::newRow("in a cache folder of another user") << "foreign-cache";
    }
    void aFolderThatIsNotPrivateIsNotUsed()
    {
        QFETCH(QString, kind);
        // Covers "foreign" and "foreign-cache" alike; the other three rows also run as an ordinary
        // user.
        if (kind.startsWith(QLatin1String("foreign")) && ::getuid() != 0)
            QSKIP("making a folder another user's needs root");
        QTemporaryDir cache;
        QTemporaryDir elsewhere;
        const QByteArray folder = QFile::encodeName(cache.path() + QStringLiteral("/duzuzuda-links"));
        if (kind == QLatin1String("open")) {
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
            // mkdir's mode is reduced by the umask, so the open mode is set by a separate chmod.
            QCOMPARE(::chmod(folder.constData(), 0777), 0);
        } else if (kind == QLatin1String("symlink")) {
            // The target is a private folder of the same user, so being a link is the only thing
            // wrong with it.
            QCOMPARE(::symlink(QFile::encodeName(elsewhere.path()).constData(), folder.constData()), 0);
        } else if (kind == QLatin1String("file")) {
            QFile file(QString::fromLocal8Bit(folder));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("foreign")) {
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
            // The mode stays 0700, so only the owner is wrong here.
            QCOMPARE(::chown(folder.constData(), NOBODY, NOBODY), 0);
        } else {
            // The links folder is not created at all in this row; its parent is what belongs to
            // someone else.
            QCOMPARE(::chown(QFile::encodeName(cache.path()).constData(), NOBODY, NOBODY), 0);
        }

        QTemporaryDir dir;
        auto p = launch({dir.path(), QStringLiteral("duzuzuda://forgotpassword/mine")}, withoutRuntime(cache.path()));
        expectRunsAlone(*p, QStringLiteral("duzuzuda://forgotpassword/mine"));
        // Matters for the symlink row: nothing may have been created through the link.
        QVERIFY(QDir(elsewhere.path()).isEmpty());
        if (kind == QLatin1String("foreign-cache"))
            QCOMPARE(::chown(QFile::encodeName(cache.path()).constData(), ::getuid(), ::getgid()), 0);
    }

    void aListenerOfAnotherUserIsHandedNothing()
    {
        if (::getuid() != 0)
            QSKIP("a listener of another user needs root");
        QTemporaryDir dir;
        const QString name = dz::LocalLinkReceiver::socketName(dir.path()).value_or(QString());
        QVERIFY(!name.isEmpty());
        // The foreign listener takes the name before the helper starts, so the helper finds a live
        // socket there, not a stale one.
        const auto [pid, report] = foreignListener(name);
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(name), PROCESS_WAIT_MS);

        auto p = launch({dir.path(), QStringLiteral("duzuzuda://forgotpassword/mine")});
        expectRunsAlone(*p, QStringLiteral("duzuzuda://forgotpassword/mine"));
        int status = 0;
        // The child writes its few bytes before it exits, and they stay in the pipe, so waiting
        // first cannot block it. Status 0 shows that the listener was really set up; otherwise a
        // missing listener could pass for one that received nothing.
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The zeroed buffer and the read of one byte less than its size keep the text terminated.
        char said[32] = {};
        QVERIFY(::read(report, said, sizeof said - 1) > 0);
        ::close(report);
        QCOMPARE(QByteArray(said), QByteArray("0"));
        QFile::remove(name);
    }

    void aSocketLeftByAProcessThatDiedIsTakenOver()
    {
        QTemporaryDir dir;
        QStringList said;
        auto first = launch({dir.path()});
        QTRY_VERIFY_WITH_TIMEOUT(lines(*first, said).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);
        // kill sends SIGKILL, so the helper gets no chance to remove its socket file. The check
        // below makes sure that the file is really left behind.
        first->kill();
        QVERIFY(first->waitForFinished(PROCESS_WAIT_MS));
        QVERIFY(QFileInfo::exists(dz::LocalLinkReceiver::socketName(dir.path()).value_or(QString())));

        QStringList nextSaid;
        // The file exists but nobody listens on it, so this start has to become the owner instead
        // of handing over or giving up.
        auto next = launch({dir.path(), QStringLiteral("duzuzuda://forgotpassword/again")});
        QTRY_VERIFY_WITH_TIMEOUT(lines(*next, nextSaid).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);
        next->write("add\n");
        QTRY_VERIFY_WITH_TIMEOUT(
            lines(*next, nextSaid).contains(QStringLiteral("link duzuzuda://forgotpassword/again")), PROCESS_WAIT_MS);
        next->closeWriteChannel();
        QVERIFY(next->waitForFinished(PROCESS_WAIT_MS));
    }

    void idleAndSurplusConnectionsAreDropped()
    {
        QTemporaryDir dir;
        dz::LocalLinkReceiver receiver;
        // Small limits keep the test short: of the ten connections below seven are surplus, and
        // the three kept may stay silent for 300 ms.
        receiver.setLimits({.maxConnections = 3, .connectionMs = 300, .maxPendingLinks = 16});
        QCOMPARE(receiver.start(dir.path(), std::nullopt), dz::LocalLinkReceiver::Start::Owner);
        const QString name = *dz::LocalLinkReceiver::socketName(dir.path());

        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 10; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(name);
        }
        // Counts from the client side, so a connection is gone only once its socket has noticed
        // the close.
        const auto connected = [&] {
            return std::count_if(idle.begin(), idle.end(),
                                 [](const auto &s) { return s->state() == QLocalSocket::ConnectedState; });
        };
        // The surplus is turned away at once, the ones kept are dropped when they stay silent.
        QTRY_COMPARE_WITH_TIMEOUT(connected(), 3, PROCESS_WAIT_MS);
        // An upper bound and not exactly 3, because the time limit may already have dropped some
        // of the silent ones.
        QVERIFY(receiver.openConnections() <= 3);
        QTRY_COMPARE_WITH_TIMEOUT(connected(), 0, PROCESS_WAIT_MS);
        QCOMPARE(receiver.openConnections(), 0);

        // Room again afterwards: a link still comes through.
        QStringList got;
        receiver.addHandler([&](const QString &l) { got << l; });
        QLocalSocket sender;
        sender.connectToServer(name);
        QVERIFY(sender.waitForConnected(PROCESS_WAIT_MS));
        sender.write("duzuzuda://forgotpassword/late\n");
        QTRY_COMPARE_WITH_TIMEOUT(got, QStringList{"duzuzuda://forgotpassword/late"}, PROCESS_WAIT_MS);
    }

    void aConnectionCarriesOneBoundedLink_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("delivered");
        // The limit does not count the line break: MAX_LINK_BYTES bytes plus '\n' are delivered,
        // while one more 'a' before the break means nothing is.
        const QByteArray longest(dz::LocalLinkReceiver::MAX_LINK_BYTES, 'a');
        QTest::newRow("longest") << longest + '\n' << QStringList{QString::fromLatin1(longest)};
        QTest::newRow("one byte longer") << longest + "a\n" << QStringList{};
        // 1048576 bytes and no end of line: the receiver has to close the connection without
        // waiting for a break.
        QTest::newRow("endless, no line break") << QByteArray(1 << 20, 'a') << QStringList{};
        // Only the first line counts; the rest of what was sent is discarded with the connection.
        QTest::newRow("many links on one connection") << QByteArray("first\nsecond\nthird\n") << QStringList{"first"};
    }
    void aConnectionCarriesOneBoundedLink()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, delivered);
        QTemporaryDir dir;
        dz::LocalLinkReceiver receiver;
        QCOMPARE(receiver.start(dir.path(), std::nullopt), dz::LocalLinkReceiver::Start::Owner);
        QStringList got;
        receiver.addHandler([&](const QString &l) { got << l; });
        QLocalSocket sender;
        sender.connectToServer(*dz::LocalLinkReceiver::socketName(dir.path()));
        QVERIFY(sender.waitForConnected(PROCESS_WAIT_MS));
        sender.write(sent);
        // The sender does not disconnect by itself, so reaching this state means the receiver
        // closed the connection, whether or not it delivered a link.
        QTRY_COMPARE_WITH_TIMEOUT(sender.state(), QLocalSocket::UnconnectedState, PROCESS_WAIT_MS);
        QCOMPARE(receiver.openConnections(), 0);
        QCOMPARE(got, delivered);
    }

    void linksWaitingForAHandlerAreBounded()
    {
        dz::LocalLinkReceiver receiver;
        // deliver works without start, so no socket is involved. The links are numbered 0 to 999;
        // the last one received being 999 shows that a full queue still takes the newest. The
        // sizes are compared right after addHandler, so waiting links must be delivered within
        // that call.
        for (int i = 0; i < 1000; ++i)
            receiver.deliver(QStringLiteral("duzuzuda://forgotpassword/%1").arg(i));
        QStringList got;
        receiver.addHandler([&](const QString &l) { got << l; });
        QCOMPARE(got.size(), dz::LocalLinkReceiver::Limits{}.maxPendingLinks);
        QCOMPARE(got.last(), QStringLiteral("duzuzuda://forgotpassword/999"));
    }

    void theLinkIsTheArgumentWithTheAppsScheme()
    {
        using R = dz::LocalLinkReceiver;
        // The link is found by its scheme and not by position, so an option in front is skipped,
        // and an option's plain path is not taken for a link.
        QCOMPARE(R::linkArgument({"--offline", "duzuzuda://forgotpassword/x"}).value_or(QString()),
                 QStringLiteral("duzuzuda://forgotpassword/x"));
        QVERIFY(!R::linkArgument({"--data-dir", "/tmp/x"}).has_value());
    }
};

QTEST_GUILESS_MAIN(TestLinkReceiver)
#include "tst_link_receiver.moc"
