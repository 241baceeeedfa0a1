#include "platform/KeychainCredentialStore.h"
#include "platform/ProtectedCredentialStore.h"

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
        QVERIFY(QCoro::waitFor(store.remove("USERPASS")));   // already gone is fine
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
