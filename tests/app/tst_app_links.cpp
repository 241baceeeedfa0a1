/*
 * Starts the app as separate processes that share one data directory and one runtime directory,
 * and counts in the first one's stderr how many reset links it has opened. The count goes from 1,
 * for the link it was started with, to 2 once a second process has passed its own link over and
 * ended with status 0.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
constexpr int PROCESS_WAIT_MS = 30000;
const QString kOpened = QStringLiteral("password reset link: opening the new-password screen");
} // namespace

// The app itself as the desktop starts it for a link: a second process hands its link to
// the running one and exits, and a link that started the app reaches the link manager once.
class TestAppLinks : public QObject {
    Q_OBJECT
    QTemporaryDir dataDir;
    QTemporaryDir runtime;
    QString log;

    std::unique_ptr<QProcess> app(const QString &link)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(DZ_APP),
                 {QStringLiteral("--offline"), QStringLiteral("--data-dir"), dataDir.path(), link});
        return p;
    }
    // A read empties the process's buffer, so the text is kept in the log and counted as a whole:
    // repeated calls give a running total.
    int opened(QProcess &p)
    {
        log += QString::fromUtf8(p.readAllStandardError());
        return int(log.count(kOpened));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir.isValid() && runtime.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void aSecondStartHandsItsLinkToTheRunningApp()
    {
        auto first = app(QStringLiteral("duzuzuda://forgotpassword/first"));
        QTRY_COMPARE_WITH_TIMEOUT(opened(*first), 1, PROCESS_WAIT_MS);

        auto second = app(QStringLiteral("duzuzuda://forgotpassword/second"));
        QVERIFY(second->waitForFinished(PROCESS_WAIT_MS));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(opened(*first), 2, PROCESS_WAIT_MS);

        first->terminate();
        QVERIFY(first->waitForFinished(PROCESS_WAIT_MS));
        // The first process has ended and can write no more, so a link opened twice would show
        // here as 3.
        QCOMPARE(opened(*first), 2);
    }
};

QTEST_GUILESS_MAIN(TestAppLinks)
#include "tst_app_links.moc"
