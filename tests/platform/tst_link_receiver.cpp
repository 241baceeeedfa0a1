#include "platform/LocalLinkReceiver.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int PROCESS_WAIT_MS = 20000;

QString helper()
{
    return QString::fromLocal8Bit(qgetenv("DZ_LINK_PROCESS"));
}
} // namespace

// The deep-link receiver between two real processes on one data directory.
class TestLinkReceiver : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    QTemporaryDir runtime;

    std::unique_ptr<QProcess> launch(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        p->setProcessEnvironment(env);
        p->start(helper(), args);
        return p;
    }
    // Lines the process has printed so far, gathered as they arrive.
    static QStringList lines(QProcess &p, QStringList &seen)
    {
        while (p.canReadLine())
            seen << QString::fromUtf8(p.readLine()).trimmed();
        return seen;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!helper().isEmpty());
        QVERIFY(dataDir.isValid() && runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The processes and this test name the socket from the same runtime folder.
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }

    void aSecondProcessHandsItsLinkOverAndALinkThatStartedTheAppWaitsForTheHandler()
    {
        QStringList ownerSaid;
        auto owner = launch({dataDir.path(), QStringLiteral("duzuzuda://forgotpassword/first")});
        QTRY_VERIFY_WITH_TIMEOUT(lines(*owner, ownerSaid).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);

        // Owner-only: the socket lives in the user's runtime folder and allows only its owner.
        const QString name = dz::LocalLinkReceiver::socketName(dataDir.path());
        QVERIFY(name.startsWith(runtime.path()));
        QCOMPARE(QFileInfo(name).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                                   | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        auto second = launch({dataDir.path(), QStringLiteral("duzuzuda://forgotpassword/second")});
        QVERIFY(second->waitForFinished(PROCESS_WAIT_MS));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(second->readAllStandardOutput()).trimmed(), QStringLiteral("handed-over"));

        // Nothing is delivered before the handler is added, then each link once.
        QVERIFY(!lines(*owner, ownerSaid).join(' ').contains(QStringLiteral("link")));
        owner->write("add\n");
        QTRY_VERIFY_WITH_TIMEOUT(lines(*owner, ownerSaid).contains(QStringLiteral("link duzuzuda://forgotpassword/second")),
                                 PROCESS_WAIT_MS);
        QCOMPARE(ownerSaid, (QStringList{"owner", "link duzuzuda://forgotpassword/first",
                                         "link duzuzuda://forgotpassword/second"}));

        auto third = launch({dataDir.path(), QStringLiteral("duzuzuda://forgotpassword/third")});
        QVERIFY(third->waitForFinished(PROCESS_WAIT_MS));
        QTRY_VERIFY_WITH_TIMEOUT(lines(*owner, ownerSaid).contains(QStringLiteral("link duzuzuda://forgotpassword/third")),
                                 PROCESS_WAIT_MS);
        QCOMPARE(ownerSaid.count(QStringLiteral("link duzuzuda://forgotpassword/first")), 1);

        // Another data directory has an owner of its own.
        QTemporaryDir other;
        auto elsewhere = launch({other.path()});
        QStringList elsewhereSaid;
        QTRY_VERIFY_WITH_TIMEOUT(lines(*elsewhere, elsewhereSaid).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);
        elsewhere->closeWriteChannel();
        QVERIFY(elsewhere->waitForFinished(PROCESS_WAIT_MS));

        owner->closeWriteChannel();
        QVERIFY(owner->waitForFinished(PROCESS_WAIT_MS));
    }

    void aSocketLeftByAProcessThatDiedIsTakenOver()
    {
        QTemporaryDir dir;
        QStringList said;
        auto first = launch({dir.path()});
        QTRY_VERIFY_WITH_TIMEOUT(lines(*first, said).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);
        first->kill();
        QVERIFY(first->waitForFinished(PROCESS_WAIT_MS));
        QVERIFY(QFileInfo::exists(dz::LocalLinkReceiver::socketName(dir.path())));

        QStringList nextSaid;
        auto next = launch({dir.path(), QStringLiteral("duzuzuda://forgotpassword/again")});
        QTRY_VERIFY_WITH_TIMEOUT(lines(*next, nextSaid).contains(QStringLiteral("owner")), PROCESS_WAIT_MS);
        next->write("add\n");
        QTRY_VERIFY_WITH_TIMEOUT(lines(*next, nextSaid).contains(QStringLiteral("link duzuzuda://forgotpassword/again")),
                                 PROCESS_WAIT_MS);
        next->closeWriteChannel();
        QVERIFY(next->waitForFinished(PROCESS_WAIT_MS));
    }

    void theLinkIsTheArgumentWithTheAppsScheme()
    {
        using R = dz::LocalLinkReceiver;
        QCOMPARE(R::linkArgument({"--offline", "duzuzuda://forgotpassword/x"}).value_or(QString()),
                 QStringLiteral("duzuzuda://forgotpassword/x"));
        QVERIFY(!R::linkArgument({"--data-dir", "/tmp/x"}).has_value());
    }
};

QTEST_GUILESS_MAIN(TestLinkReceiver)
#include "tst_link_receiver.moc"
