/*
 * Checks how credentials are kept, first through the file backend alone and then through the store
 * that settles on a file or a keyring. The first use of that store asks a probe, writes the answer
 * to a choice file in its directory and follows that record from then on. Tests therefore write
 * the choice file by hand, or open a second store on the same directory to stand for a later run.
 * Each test has its own temporary directory and drives the coroutine calls to their end with
 * QCoro::waitFor.
 */
#include "platform/storage/FileCredentialStore.h"
#include "platform/storage/ProtectedCredentialStore.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTimer>
#include <QTest>
#include <sys/stat.h>

using dz::FileCredentialStore;
using dz::ICredentialStore;
using dz::ProtectedCredentialStore;
using Status = ICredentialStore::Status;

namespace {

// Gives the permission bits with setuid, setgid and sticky but without the file type. A failed
// stat gives 0, so comparing with 0600 also fails when the file is missing.
mode_t modeOf(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A file that can't be opened and an empty file both give an empty string, so this can't tell them
// apart.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Builds options whose probe gives a fixed answer without suspending. The counter is captured as a
// bare pointer, so it must outlive every store that may still probe; null means no counting.
ProtectedCredentialStore::Options probeAnswers(bool answers, int *calls = nullptr)
{
    ProtectedCredentialStore::Options options;
    options.probe = [answers, calls]() -> QCoro::Task<bool> {
        if (calls)
            ++*calls;
        co_return answers;
    };
    // Nothing in these tests may reach a real keyring.
    options.service = QStringLiteral("duzuzuda-test");
    options.keyringTimeLimit = std::chrono::seconds(5);
    return options;
}

} // namespace

class TestCredentialStore : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() before each test function and each data row, so the setting is in place
    // before any store is built.
    void init()
    {
        // No session bus: a keyring backend in these tests must fail, never touch a real one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/duzuzuda-test-bus");
    }

    void fileBackendIsOwnerOnlyAndRoundTrips()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("credentials.json");
        const mode_t oldMask = ::umask(0); // even a wide-open umask gives 0600
        FileCredentialStore store(path);
        // The result is kept in a variable because QVERIFY returns from the test on failure;
        // checking it here could leave the whole process with umask 0.
        const bool written = QCoro::waitFor(store.write("USERPASS", "h+&=\"ash"));
        ::umask(oldMask);
        QVERIFY(written);
        QCOMPARE(modeOf(path), mode_t(0600));
        // A second write must carry over the entry already there and must not loosen the mode when
        // the file is rewritten.
        QVERIFY(QCoro::waitFor(store.write("OTHER", "x")));
        QCOMPARE(modeOf(path), mode_t(0600));

        // A fresh store on the same path shows that the value comes from the disk and not from the
        // memory of the first store.
        const auto found = QCoro::waitFor(FileCredentialStore(path).read("USERPASS"));
        QCOMPARE(found.status, Status::Found);
        QCOMPARE(found.value, QString("h+&=\"ash"));
        QVERIFY(QCoro::waitFor(store.remove("USERPASS")));
        QCOMPARE(QCoro::waitFor(store.read("USERPASS")).status, Status::Absent);
        QCOMPARE(QCoro::waitFor(store.read("OTHER")).value, QString("x"));
        // Writing and removing must leave no helper file behind. Hidden files would not be listed
        // by this filter.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"credentials.json"});
    }

    void absentIsNotAnError_data()
    {
        QTest::addColumn<QByteArray>("contents"); // null: no file at all
        QTest::addColumn<int>("status");
        QTest::newRow("no file") << QByteArray() << int(Status::Absent);
        QTest::newRow("other keys only") << QByteArray("{\"OTHER\":\"x\"}") << int(Status::Absent);
        // Cut off in the middle of the JSON. The key may have had a value, so the answer has to be
        // Error and not Absent.
        QTest::newRow("damaged file") << QByteArray("{\"USERPASS\":") << int(Status::Error);
        QTest::newRow("not an object") << QByteArray("[1]") << int(Status::Error);
    }
    void absentIsNotAnError()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, status);
        QTemporaryDir dir;
        const QString path = dir.filePath("credentials.json");
        // Null and empty differ here: only a null QByteArray skips creating the file. The file
        // object closes at the end of this block, which flushes the bytes before the store reads
        // them.
        if (!contents.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        FileCredentialStore store(path);
        const auto result = QCoro::waitFor(store.read("USERPASS"));
        QCOMPARE(int(result.status), status);
        if (result.status == Status::Error) {
            QVERIFY(!result.error.isEmpty());
            // A damaged file is not overwritten: what else it held may still be rescued.
            QVERIFY(!QCoro::waitFor(store.write("USERPASS", "new")));
            QCOMPARE(QFile(path).size(), contents.size());
        }
    }

    void anUnreadableFileIsAnError()
    {
        if (::geteuid() == 0)
            QSKIP("root reads any file");
        QTemporaryDir dir;
        const QString path = dir.filePath("credentials.json");
        FileCredentialStore store(path);
        QVERIFY(QCoro::waitFor(store.write("USERPASS", "h")));
        // With mode 0 the file exists but can't be opened, which must not be mistaken for a
        // missing credential.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
        QCOMPARE(QCoro::waitFor(store.read("USERPASS")).status, Status::Error);
    }

    void firstRunRecordsTheChoice_data()
    {
        QTest::addColumn<bool>("keyringAnswers");
        QTest::addColumn<QString>("backend");
        QTest::newRow("no keyring") << false << "file";
        QTest::newRow("keyring") << true << "keychain";
    }
    void firstRunRecordsTheChoice()
    {
        QFETCH(bool, keyringAnswers);
        QFETCH(QString, backend);
        QTemporaryDir dir;
        int probes = 0;
        ProtectedCredentialStore store(dir.path(), probeAnswers(keyringAnswers, &probes));
        // Building the store chooses nothing yet; the probe runs and the record is written on
        // select() or on the first read or write.
        QCOMPARE(store.backendName(), QString("unselected"));
        QCoro::waitFor(store.select());
        QCOMPARE(store.backendName(), backend);
        QCOMPARE(readAll(dir.filePath(ProtectedCredentialStore::choiceFileName())).trimmed(), backend);

        // Later runs keep the recorded choice, whatever the keyring does today.
        ProtectedCredentialStore later(dir.path(), probeAnswers(!keyringAnswers, &probes));
        QCoro::waitFor(later.select());
        QCOMPARE(later.backendName(), backend);
        // Both stores share the counter, so 1 means that only the first one probed. The second
        // would have got the opposite answer and switched backend.
        QCOMPARE(probes, 1);
    }

    // The probe is left at its default here. With the bus address set in init() it finds no
    // keyring, and write() makes the choice by itself without a prior select().
    void withoutAKeyringTheRealProbeChoosesTheFile()
    {
        QTemporaryDir dir;
        ProtectedCredentialStore::Options options;
        options.service = QStringLiteral("duzuzuda-test");
        ProtectedCredentialStore store(dir.path(), options);
        QVERIFY(QCoro::waitFor(store.write("USERPASS", "h")));
        QCOMPARE(store.backendName(), QString("file"));
        QCOMPARE(modeOf(dir.filePath(ProtectedCredentialStore::credentialFileName())), mode_t(0600));
    }

    // The first store is destroyed before the second opens. The second one's probe would answer
    // yes, but the recorded file choice wins; switching to the keyring would make the saved hash
    // seem lost.
    void fileChoiceKeepsTheCredential()
    {
        QTemporaryDir dir;
        {
            ProtectedCredentialStore store(dir.path(), probeAnswers(false));
            QVERIFY(QCoro::waitFor(store.write("USERPASS", "hash")));
        }
        QVERIFY(QFile::exists(dir.filePath(ProtectedCredentialStore::credentialFileName())));
        QCOMPARE(modeOf(dir.filePath(ProtectedCredentialStore::credentialFileName())), mode_t(0600));
        ProtectedCredentialStore store(dir.path(), probeAnswers(true));
        const auto result = QCoro::waitFor(store.read("USERPASS"));
        QCOMPARE(result.status, Status::Found);
        QCOMPARE(result.value, QString("hash"));
    }

    // Once the keyring is recorded, a failure to reach it is reported as Error. There is no new
    // probe and no quiet fallback to a file, which the missing credential file confirms.
    void aRecordedKeyringThatDoesNotAnswerIsAnError()
    {
        QTemporaryDir dir;
        {
            QFile choice(dir.filePath(ProtectedCredentialStore::choiceFileName()));
            QVERIFY(choice.open(QIODevice::WriteOnly));
            choice.write("keychain\n");
        }
        int probes = 0;
        ProtectedCredentialStore store(dir.path(), probeAnswers(false, &probes));
        const auto result = QCoro::waitFor(store.read("USERPASS"));
        QCOMPARE(store.backendName(), QString("keychain"));
        QCOMPARE(result.status, Status::Error);
        QCOMPARE(probes, 0);
        QVERIFY(!QFile::exists(dir.filePath(ProtectedCredentialStore::credentialFileName())));
    }

    // A record that names neither backend makes both reading and writing fail, and is not treated
    // as a first run.
    void anUnknownRecordedChoiceIsAnError()
    {
        QTemporaryDir dir;
        {
            QFile choice(dir.filePath(ProtectedCredentialStore::choiceFileName()));
            QVERIFY(choice.open(QIODevice::WriteOnly));
            choice.write("garbage");
        }
        ProtectedCredentialStore store(dir.path(), probeAnswers(false));
        QCOMPARE(QCoro::waitFor(store.read("USERPASS")).status, Status::Error);
        QVERIFY(!QCoro::waitFor(store.write("USERPASS", "h")));
    }

    void concurrentFirstUsesProbeOnce()
    {
        QTemporaryDir dir;
        int probes = 0;
        ProtectedCredentialStore::Options options = probeAnswers(false);
        // A probe that answers on a later turn of the event loop, as the keyring does.
        options.probe = [&probes]() -> QCoro::Task<bool> {
            ++probes;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(10);
            co_await timer;
            co_return false;
        };
        ProtectedCredentialStore store(dir.path(), options);
        // QCoro tasks start at once, so the write runs up to the probe's timer and the read begins
        // while that probe is still waiting.
        auto first = store.write("A", "1");
        auto second = store.read("A");
        QVERIFY(QCoro::waitFor(std::move(first)));
        // Found shows that the read waited for the shared selection and ran after the write;
        // running ahead of it would give Absent.
        QCOMPARE(QCoro::waitFor(std::move(second)).status, Status::Found);
        QCOMPARE(probes, 1);
    }
};

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credential_store.moc"
