/*
 * Checks when a lock file may be taken over and when it must be left alone. Each test puts the
 * lock path into some state, by hand, through QLockFile or with flock, and then lets DataFileLock
 * try it with a bounded wait. Success within 8 s counts as a takeover because QLockFile's own
 * staleness limit is 30 s.
 */
#include "platform/storage/DataFileLock.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace dz;
using namespace std::chrono_literals;

namespace {

// Sets the modification time back by ageSeconds, so 5 means last changed five seconds ago. A
// failed QVERIFY returns only from this helper; the calling test carries on.
void makeFile(const QString &path, const QByteArray &bytes, qint64 ageSeconds)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
}

} // namespace

class TestDataFileLock : public QObject {
    Q_OBJECT
private slots:
    // What a maker killed between creating its lock file and writing its name
    // leaves: nobody holds it, so it is taken over well before QLockFile's half
    // minute (the wait here is far shorter than that).
    void lockWithoutOwnerIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::newRow("empty") << QByteArray() << qint64(5);
        QTest::newRow("garbled") << QByteArray("\x01\x02 no name\n") << qint64(5);
        QTest::newRow("empty, just made") << QByteArray() << qint64(0);
    }
    void lockWithoutOwnerIsTakenOver()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, ageSeconds);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.lock"));
        makeFile(path, bytes, ageSeconds);
        DataFileLock lock(path);
        QVERIFY(lock.tryLock(8s));
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // A QLockFile lock file has the owner's process id on its first line, so this shows that
        // the file was rewritten for this process.
        QCOMPARE(written.readLine().trimmed().toLongLong(), qint64(::getpid()));
    }

    // A live owner keeps its lock, whether it has written its name yet or not.
    void lockOfALiveOwnerIsKept_data()
    {
        QTest::addColumn<bool>("written");
        QTest::newRow("owner named") << true;
        QTest::newRow("owner not named yet") << false;
    }
    void lockOfALiveOwnerIsKept()
    {
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.lock"));
        QLockFile owner(path);
        int held = -1;
        if (written) {
            QVERIFY(owner.tryLock(0));
        } else {
            makeFile(path, {}, 5);
            // The file looks just like the "empty" row above, apart from the flock. flock belongs
            // to the open file description, so it conflicts with another open of the file even
            // within one process.
            held = ::open(QFile::encodeName(path).constData(), O_RDWR);
            QVERIFY(held >= 0);
            QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        DataFileLock lock(path);
        QVERIFY(!lock.tryLock(300ms));
        QVERIFY(QFileInfo(path).isFile());
        if (held >= 0)
            ::close(held);
        else
            owner.unlock();
        // Closing the descriptor drops the flock but leaves the empty file, which is now ownerless
        // and can be taken.
        QVERIFY(lock.tryLock(8s));
    }

    void directoryAtTheLockPathIsMovedAsideOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("store.lock"));
        // The child directory makes the obstacle non-empty, and finding it again later proves that
        // the contents were moved and not deleted.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/kept")));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("is not a lock file; it is moved aside")));
        DataFileLock lock(path);
        QVERIFY(lock.tryLock(1s));
        lock.unlock();
        QVERIFY(lock.tryLock(1s));
        const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("store.lock.bad-*")}, QDir::Dirs);
        QCOMPARE(aside.size(), 1);
        QVERIFY(QFileInfo(dir.filePath(aside.first() + QStringLiteral("/kept"))).isDir());
    }
};

QTEST_GUILESS_MAIN(TestDataFileLock)
#include "tst_data_file_lock.moc"
