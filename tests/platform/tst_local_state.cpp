/*
 * Stores settings and files in a temporary folder through SettingsStore and DataDirectory and
 * reads them back. The settings test destroys the first store before opening a second on the same
 * path, so the values must come from disk. The directory tests pass relative names to one
 * DataDirectory and check the content, the listing and the answers for missing files.
 */
#include "platform/storage/DataDirectory.h"
#include "platform/storage/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using dz::DataDirectory;
using dz::SettingsStore;

// Settings and data directory: the two places device state is kept between runs.
class TestLocalState : public QObject {
    Q_OBJECT
private slots:
    void settingsSurviveARestart()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("settings.ini");
        {
            SettingsStore settings(ini);
            settings.setInt("TERMS_ACCEPTED", 1);
            settings.setInt("NEGATIVE", -7);
            settings.setString("LAST_START", "1700000000");
            // These characters have a meaning of their own in INI files, so the text returns
            // unchanged only if it is escaped on writing and restored on reading.
            settings.setString("TEXT", "a=b;c, d/e \"f\" @g");
            settings.setString("GONE", "x");
            // Deleted before save, so the key must not reach the file.
            settings.deleteKey("GONE");
            settings.save();
        }
        QVERIFY(QFile::exists(ini));
        SettingsStore settings(ini);
        QCOMPARE(settings.getInt("TERMS_ACCEPTED"), 1);
        // The default differs from the stored value, so falling back to it would be noticed.
        QCOMPARE(settings.getInt("NEGATIVE", 5), -7);
        QCOMPARE(settings.getString("LAST_START"), QString("1700000000"));
        QCOMPARE(settings.getString("TEXT"), QString("a=b;c, d/e \"f\" @g"));
        QVERIFY(settings.hasKey("TERMS_ACCEPTED"));
        QVERIFY(!settings.hasKey("GONE"));
    }

    void absentKeysGiveTheDefault()
    {
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath("settings.ini"));
        QCOMPARE(settings.getInt("MISSING"), 0);
        QCOMPARE(settings.getInt("MISSING", 42), 42);
        QCOMPARE(settings.getString("MISSING"), QString());
        settings.setString("WORD", "hello");
        // Text that is not a number gives the caller's default, not 0.
        QCOMPARE(settings.getInt("WORD", 9), 9);
    }

    void writesAreWholeAndLeaveNoTemporaryFile()
    {
        QTemporaryDir dir;
        // Neither "state" nor "root" exists yet; the constructor has to create both.
        DataDirectory data(dir.filePath("state/root"));
        QVERIFY(QFileInfo(data.path()).isDir());
        QVERIFY(data.writeText("appdata.json", "{\"old\":true}"));
        QVERIFY(data.writeText("appdata.json", "{\"new\":\"ü\"}"));
        QCOMPARE(data.readText("appdata.json"), QString("{\"new\":\"ü\"}"));
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end. The folders "meditations/audio" do not exist before this write.
        QVERIFY(data.writeBytes("meditations/audio/a.mp3", QByteArray("\0\1\2", 3)));
        QCOMPARE(data.readBytes("meditations/audio/a.mp3"), QByteArray("\0\1\2", 3));
        QCOMPARE(QDir(data.path()).entryList(QDir::Files), QStringList{"appdata.json"});
        QCOMPARE(QDir(data.filePath("meditations/audio")).entryList(QDir::Files), QStringList{"a.mp3"});
    }

    void readWithRoomGivesTheFileAndTheRoom_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("with zero bytes") << QByteArray("a\0b\0", 4);
        // 3145745 bytes; the odd 17 keep the size from being a round multiple of a block.
        QTest::newRow("larger than one read") << QByteArray(3 * 1024 * 1024 + 17, 'x');
    }
    void readWithRoomGivesTheFileAndTheRoom()
    {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        DataDirectory data(dir.path());
        QVERIFY(data.writeBytes("f.bin", bytes));
        const std::optional<std::string> read = data.readBytesWithRoom("f.bin", 64);
        QVERIFY(read);
        QCOMPARE(QByteArray::fromStdString(*read), bytes);
        // The spare 64 bytes are capacity and not size, so a caller can append that much without a
        // reallocation. The empty file must provide them too.
        QVERIFY(read->capacity() >= read->size() + 64);
        // A missing file gives no value, which keeps it apart from the empty file in the first
        // row.
        QCOMPARE(data.readBytesWithRoom("missing.bin", 64), std::nullopt);
    }

    void aFailedWriteKeepsTheOldFile()
    {
        QTemporaryDir dir;
        DataDirectory data(dir.path());
        QVERIFY(data.writeText("profile.json", "kept"));
        QVERIFY(data.mkdirs("blocked"));
        // A directory cannot be replaced by a file: the write fails and nothing is lost.
        QVERIFY(!data.writeText("blocked", "x"));
        QCOMPARE(data.readText("profile.json"), QString("kept"));
        QCOMPARE(QDir(data.path()).entryList(QDir::Files), QStringList{"profile.json"});
    }

    void fileOperations()
    {
        QTemporaryDir dir;
        DataDirectory data(dir.path());
        QVERIFY(!data.exists("a.json"));
        QCOMPARE(data.readText("a.json"), std::nullopt);
        QCOMPARE(data.lastWriteTimeUtc("a.json"), std::nullopt);

        // Two seconds of slack on either side allow for file systems that store times more
        // coarsely than the clock.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-2);
        QVERIFY(data.writeText("a.json", "1"));
        const auto written = data.lastWriteTimeUtc("a.json");
        QVERIFY(written);
        QCOMPARE(written->timeSpec(), Qt::UTC);
        QVERIFY(*written >= before && *written <= QDateTime::currentDateTimeUtc().addSecs(2));

        QVERIFY(data.writeText("b.json", "2"));
        // b.json held "2" and must now hold the "1" from a.json, whose own name is gone.
        QVERIFY(data.rename("a.json", "b.json")); // replaces the target
        QCOMPARE(data.readText("b.json"), QString("1"));
        QVERIFY(!data.exists("a.json"));
        QVERIFY(data.remove("b.json"));
        QVERIFY(!data.exists("b.json"));
        QVERIFY(data.remove("b.json")); // nothing to delete is not an error
        QVERIFY(!data.rename("missing", "c.json"));

        QVERIFY(data.mkdirs("x/y/z"));
        QVERIFY(QFileInfo(data.filePath("x/y/z")).isDir());
        QCOMPARE(data.filePath("x"), data.path() + "/x");
    }
};

QTEST_GUILESS_MAIN(TestLocalState)
#include "tst_local_state.moc"
