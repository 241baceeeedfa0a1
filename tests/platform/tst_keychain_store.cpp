#include "platform/storage/KeychainCredentialStore.h"
#include "platform/storage/ProtectedCredentialStore.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using dz::ICredentialStore;
using dz::KeychainCredentialStore;
using dz::ProtectedCredentialStore;
using Status = ICredentialStore::Status;

// The keyring backend against a real Secret Service: with-keyring.sh starts a
// private one. Anywhere else the suite skips, so no real keyring is touched.
class TestKeychainStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet("DZ_TEST_KEYRING"))
            QSKIP("runs only inside the private keyring session of with-keyring.sh");
        if (!QCoro::waitFor(KeychainCredentialStore::probe("duzuzuda", std::chrono::seconds(5))))
            QSKIP("no Secret Service answers");
    }

    void roundTrip()
    {
        KeychainCredentialStore store;
        QCOMPARE(QCoro::waitFor(store.read("USERPASS")).status, Status::Absent);
        QVERIFY(QCoro::waitFor(store.write("USERPASS", "h+&=ash")));
        const auto found = QCoro::waitFor(KeychainCredentialStore().read("USERPASS"));
        QCOMPARE(found.status, Status::Found);
        QCOMPARE(found.value, QString("h+&=ash"));
        QVERIFY(QCoro::waitFor(store.remove("USERPASS")));
        QCOMPARE(QCoro::waitFor(store.read("USERPASS")).status, Status::Absent);
        QVERIFY(QCoro::waitFor(store.remove("USERPASS"))); // already gone is fine
    }

    // Two data directories side by side keep two saved sign-ins: writing, reading
    // and removing in one leaves the other as it was.
    void eachDataDirectoryHasItsOwnEntry()
    {
        QTemporaryDir a, b;
        ProtectedCredentialStore first(a.path());
        ProtectedCredentialStore second(b.path());
        QVERIFY(QCoro::waitFor(first.write("USERPASS", "hash-a")));
        QCOMPARE(QCoro::waitFor(second.read("USERPASS")).status, Status::Absent);
        QVERIFY(QCoro::waitFor(second.write("USERPASS", "hash-b")));
        QCOMPARE(QCoro::waitFor(ProtectedCredentialStore(a.path()).read("USERPASS")).value, QString("hash-a"));
        QVERIFY(QCoro::waitFor(first.remove("USERPASS")));
        QCOMPARE(QCoro::waitFor(first.read("USERPASS")).status, Status::Absent);
        QCOMPARE(QCoro::waitFor(second.read("USERPASS")).value, QString("hash-b"));
        QVERIFY(QCoro::waitFor(second.remove("USERPASS")));
        // Nothing under the entry that every directory used to share.
        QCOMPARE(QCoro::waitFor(KeychainCredentialStore().read("USERPASS")).status, Status::Absent);
    }

    // The sign-in an earlier version saved under the shared entry: the default data
    // directory takes it over (once: it is moved), any other directory leaves it.
    void sharedEntryIsTakenOverByTheDefaultDirectoryOnly_data()
    {
        QTest::addColumn<bool>("defaultDirectory");
        QTest::newRow("the default data directory") << true;
        QTest::newRow("another data directory") << false;
    }
    void sharedEntryIsTakenOverByTheDefaultDirectoryOnly()
    {
        QFETCH(bool, defaultDirectory);
        KeychainCredentialStore shared;
        QVERIFY(QCoro::waitFor(shared.write("USERPASS", "earlier")));
        QTemporaryDir dir;
        ProtectedCredentialStore::Options options;
        options.adoptSharedEntries = defaultDirectory;
        ProtectedCredentialStore store(dir.path(), options);
        const auto found = QCoro::waitFor(store.read("USERPASS"));
        QCOMPARE(found.status, defaultDirectory ? Status::Found : Status::Absent);
        QCOMPARE(QCoro::waitFor(shared.read("USERPASS")).status, defaultDirectory ? Status::Absent : Status::Found);
        if (defaultDirectory) {
            QCOMPARE(found.value, QString("earlier"));
            QCOMPARE(QCoro::waitFor(ProtectedCredentialStore(dir.path()).read("USERPASS")).value, QString("earlier"));
            // A sign-out removes it for good: no older entry comes back.
            QVERIFY(QCoro::waitFor(store.remove("USERPASS")));
            QCOMPARE(QCoro::waitFor(store.read("USERPASS")).status, Status::Absent);
        }
        QVERIFY(QCoro::waitFor(shared.remove("USERPASS")));
    }

    void theProbeChoosesTheKeyringAndKeepsIt()
    {
        QTemporaryDir dir;
        {
            ProtectedCredentialStore store(dir.path());
            QVERIFY(QCoro::waitFor(store.write("USERPASS", "kept")));
            QCOMPARE(store.backendName(), QString("keychain"));
        }
        QFile choice(dir.filePath(ProtectedCredentialStore::choiceFileName()));
        QVERIFY(choice.open(QIODevice::ReadOnly));
        QCOMPARE(choice.readAll().trimmed(), QByteArray("keychain"));
        QVERIFY(!QFile::exists(dir.filePath(ProtectedCredentialStore::credentialFileName())));

        ProtectedCredentialStore later(dir.path());
        QCOMPARE(QCoro::waitFor(later.read("USERPASS")).value, QString("kept"));
        QVERIFY(QCoro::waitFor(later.remove("USERPASS")));
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychain_store.moc"
