/*
 * Runs the writer on a real thread pool against files in a temporary folder, with QCoro::waitFor
 * blocking the test until a task is done. The tests look at the bytes left at the path and at the
 * folder's listing, where a forgotten temporary file would show up as an extra name. The runner is
 * declared before the writer that is given it, so it is destroyed after it.
 */
#include "platform/storage/FileWriter.h"
#include "platform/system/ThreadPoolTaskRunner.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty array as an empty file, so the tests
    // compare with non-empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString &dir)
{
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

// The writer on a real pool: writes leave the main loop, and a path only ever holds a whole file.
class TestFileWriter : public QObject {
    Q_OBJECT
private slots:
    void writesToOnePathLandInOrder()
    {
        QTemporaryDir dir;
        dz::ThreadPoolTaskRunner tasks(4);
        dz::FileWriter writer(tasks);
        const QString path = dir.filePath(QStringLiteral("pictures/a.jpg"));
        const auto both = [&]() -> QCoro::Task<std::pair<bool, bool>> {
            // Both writes are requested before either is awaited. With four threads the one-byte
            // write could overtake the 200000-byte one unless the writer keeps the order per path.
            auto first = writer.write(path, QByteArray(200000, 'a'));
            auto second = writer.write(path, QByteArray("b"));
            const bool a = co_await std::move(first);
            const bool b = co_await std::move(second);
            co_return std::pair{a, b};
        };
        const auto [a, b] = QCoro::waitFor(both());
        QVERIFY(a && b);
        QCOMPARE(contents(path), QByteArray("b")); // the later write wins, never a mix
        QCOMPARE(filesIn(dir.filePath(QStringLiteral("pictures"))), QStringList{QStringLiteral("a.jpg")});
    }

    void streamAppearsOnlyWhenCommitted()
    {
        QTemporaryDir dir;
        dz::ThreadPoolTaskRunner tasks(2);
        dz::FileWriter writer(tasks);
        const QString path = dir.filePath(QStringLiteral("audio/calm.mp3"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("audio"))));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();

        auto stream = writer.openStream(path);
        stream->append("new ");
        stream->append("bytes");
        // Nine bytes have been appended by now, yet a reader of the path must still see the old
        // three.
        QCOMPARE(contents(path), QByteArray("old"));
        QVERIFY(QCoro::waitFor(stream->commit()));
        QCOMPARE(contents(path), QByteArray("new bytes"));
        QCOMPARE(filesIn(dir.filePath(QStringLiteral("audio"))), QStringList{QStringLiteral("calm.mp3")});
    }

    void droppedStreamLeavesTheOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("calm.mp3"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        {
            dz::ThreadPoolTaskRunner tasks(2);
            dz::FileWriter writer(tasks);
            auto stream = writer.openStream(path);
            stream->append(QByteArray(100000, 'x'));
            // The stream is destroyed without a commit, which has to discard the 100000 bytes.
            stream.reset();
        } // the runner ends its queued work as it goes
        QCOMPARE(contents(path), QByteArray("old"));
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("calm.mp3")});
    }

    void writeThatCannotLandFails()
    {
        QTemporaryDir dir;
        dz::ThreadPoolTaskRunner tasks(2);
        dz::FileWriter writer(tasks);
        QFile blocker(dir.filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The expected message must be registered before the write that logs it. The write fails
        // because "blocked" is a file and cannot hold a.jpg.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("cannot")));
        QVERIFY(!QCoro::waitFor(writer.write(dir.filePath(QStringLiteral("blocked/a.jpg")), "x")));
    }
};

QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_file_writer.moc"
