#include "AccountScreensFixture.h"

#include "account/SessionHistory.h"
#include "account_screens/ProgressPanel.h"

#include <QSignalSpy>
#include <QTest>

using namespace dz;

// The progress view over the account manager: its statistics, and the month calendar of
// the session history, on a set clock and time zone.
class TestProgressPanel : public QObject {
    Q_OBJECT
    std::unique_ptr<AccountScreensFixture> f;
    std::unique_ptr<ProgressPanel> panel;
    QDateTime now;
    QTimeZone zone;

    AuthenticationManager &account() { return *f->manager; }
    void at(const char *local)
    {
        now = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
        now = QDateTime(now.date(), now.time(), zone);
        QVERIFY2(now.isValid(), local);
    }
    void inZone(const char *name)
    {
        zone = QTimeZone(name);
        account().setTimeZone(zone);
    }
    void count(const char *local, qint64 minutes, const char *id = "BODY_SCAN")
    {
        at(local);
        account().UpdateAchievements(minutes, QString::fromLatin1(id), QStringLiteral("Body scan"));
    }
    void makePanel()
    {
        panel = std::make_unique<ProgressPanel>(account());
        panel->Show();
    }

private slots:
    void init()
    {
        f = std::make_unique<AccountScreensFixture>();
        QVERIFY(f->startAccount());
        zone = QTimeZone::utc();
        account().setClock([this] { return now.toUTC(); });
        account().setTimeZone(zone);
        at("2027-03-01T09:00:00");
    }
    void cleanup()
    {
        panel.reset();
        f.reset();
    }

    // The four figures are the record the completion screen ends on, and follow each count.
    void theFiguresAreTheCompletionScreensValues()
    {
        makePanel();
        QCOMPARE(panel->sessions(), 0);
        QCOMPARE(panel->dayStreak(), 0);
        QSignalSpy changed(panel.get(), &ProgressPanel::statisticsChanged);
        count("2027-03-01T08:00:00", 10);
        count("2027-03-02T08:00:00", 15);
        count("2027-03-03T08:00:00", 20);
        QVERIFY(!changed.isEmpty());
        const Achievements &a = account().Achievements();
        QCOMPARE(panel->dayStreak(), a.NewDayStreak);
        QCOMPARE(panel->longestStreak(), a.NewLongestStreak);
        QCOMPARE(panel->sessions(), a.NewSessions);
        QCOMPARE(panel->mindfulMinutes(), int(a.NewMindfulMinutes));
        QCOMPARE(panel->dayStreak(), 3);
        QCOMPARE(panel->mindfulMinutes(), 45);
    }

    // A streak lives while its last day is today or yesterday; after that it is over.
    void aStreakEndsAfterADayWithoutASession_data()
    {
        QTest::addColumn<QString>("later");
        QTest::addColumn<int>("streak");
        QTest::newRow("the same day") << "2027-03-03T21:00:00" << 2;
        QTest::newRow("the next day") << "2027-03-04T21:00:00" << 2;
        QTest::newRow("two days on") << "2027-03-05T00:30:00" << 0;
    }
    void aStreakEndsAfterADayWithoutASession()
    {
        QFETCH(QString, later);
        QFETCH(int, streak);
        count("2027-03-02T08:00:00", 10);
        count("2027-03-03T08:00:00", 10);
        at(later.toLatin1().constData());
        makePanel();
        QCOMPARE(panel->dayStreak(), streak);
        QCOMPARE(panel->longestStreak(), 2);
    }

    void theCalendarMarksTheDaysAndTotalsTheMonth()
    {
        count("2027-02-27T08:00:00", 30);
        count("2027-03-02T08:00:00", 10);
        count("2027-03-02T19:00:00", 5);
        count("2027-03-09T08:00:00", 0); // closed at once: the day counts, no minutes
        at("2027-03-10T12:00:00");
        makePanel();
        QCOMPARE(panel->monthTitle(), QStringLiteral("March 2027"));
        QCOMPARE(panel->daysInMonth(), 31);
        QCOMPARE(panel->leadingBlanks(), 0); // 1 March 2027 is a Monday
        QCOMPARE(panel->todayInMonth(), 10);
        QCOMPARE(panel->monthMinutes(), 15);
        QCOMPARE(panel->daysMeditatedInMonth(), 2);
        QCOMPARE(panel->dayMinutes().at(1), 15);
        QVERIFY(panel->dayMeditated().at(1));
        QVERIFY(panel->dayMeditated().at(8));
        QVERIFY(!panel->dayMeditated().at(2));
        QCOMPARE(panel->monthSummary(), QStringLiteral("15 mindful minutes on 2 days"));
        QCOMPARE(panel->dayDescription(2), QStringLiteral("Tuesday 2 March: meditated, 15 minutes"));
        QCOMPARE(panel->dayDescription(10), QStringLiteral("Wednesday 10 March, today"));
        QVERIFY(!panel->canGoNext());
        panel->nextMonth();
        QCOMPARE(panel->month(), 3); // no months ahead of today

        panel->previousMonth();
        QCOMPARE(panel->monthTitle(), QStringLiteral("February 2027"));
        QCOMPARE(panel->leadingBlanks(), 0);
        QCOMPARE(panel->todayInMonth(), 0);
        QCOMPARE(panel->monthMinutes(), 30);
        QCOMPARE(panel->monthSummary(), QStringLiteral("30 mindful minutes on 1 day"));
        QVERIFY(panel->canGoNext());
        panel->previousMonth();
        QCOMPARE(panel->monthTitle(), QStringLiteral("January 2027"));
        QCOMPARE(panel->leadingBlanks(), 4); // a Friday
        QCOMPARE(panel->monthSummary(), QStringLiteral("No sessions in January yet"));

        // Each showing opens on the current month again.
        panel->Hide();
        panel->Show();
        QCOMPARE(panel->month(), 3);
    }

    // A session finished while the panel shows appears at once.
    void aNewSessionShowsAtOnce()
    {
        at("2027-03-10T12:00:00");
        makePanel();
        QSignalSpy month(panel.get(), &ProgressPanel::monthChanged);
        count("2027-03-10T12:30:00", 12);
        QVERIFY(!month.isEmpty());
        QCOMPARE(panel->monthMinutes(), 12);
        QVERIFY(panel->dayMeditated().at(9));
    }

    // Sessions stay on the day they were finished on where the user was; the month opened
    // is the current one where the user is now.
    void monthTotalsAcrossATimeZoneChange_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("finished");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("later");
        QTest::addColumn<int>("openMonth");
        QTest::addColumn<int>("openMinutes");
        QTest::addColumn<int>("previousMinutes");
        QTest::addColumn<int>("markedDay");
        // 31 January 22:30 in New York is 1 February 03:30 UTC, and 04:30 in Berlin.
        QTest::newRow("New York evening, then Berlin")
            << QByteArray("America/New_York") << "2027-01-31T22:30:00" << QByteArray("Europe/Berlin")
            << "2027-02-01T09:00:00" << 2 << 0 << 20 << 31;
        // 1 February 00:30 in Tokyo is still 31 January in London.
        QTest::newRow("Tokyo just after midnight, then London")
            << QByteArray("Asia/Tokyo") << "2027-02-01T00:30:00" << QByteArray("Europe/London") << "2027-01-31T23:00:00"
            << 1 << 0 << 0 << 0;
    }
    void monthTotalsAcrossATimeZoneChange()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, finished);
        QFETCH(QByteArray, after);
        QFETCH(QString, later);
        QFETCH(int, openMonth);
        QFETCH(int, openMinutes);
        QFETCH(int, previousMinutes);
        QFETCH(int, markedDay);
        inZone(before.constData());
        count(finished.toLatin1().constData(), 20);
        inZone(after.constData());
        at(later.toLatin1().constData());
        makePanel();
        QCOMPARE(panel->month(), openMonth);
        QCOMPARE(panel->monthMinutes(), openMinutes);
        QVERIFY(!panel->canGoNext());
        panel->previousMonth();
        QCOMPARE(panel->monthMinutes(), previousMinutes);
        if (markedDay > 0)
            QVERIFY(panel->dayMeditated().at(markedDay - 1));
        // The second row: in London it is still 31 January, and the Tokyo session, on
        // 1 February there, is in a month that has not come yet here.
        if (openMonth == 1)
            QCOMPARE(account().History().MinutesInMonth(2027, 2), 20);
    }

    // What earlier runs kept is read at start.
    void theHistoryOfEarlierRunsIsThere()
    {
        count("2027-03-02T08:00:00", 25);
        f->manager.reset();
        QVERIFY(f->start().value_or(false));
        account().setClock([this] { return now.toUTC(); });
        account().setTimeZone(zone);
        makePanel();
        QCOMPARE(panel->monthMinutes(), 25);
        QCOMPARE(panel->sessions(), 1);
    }
};

QTEST_GUILESS_MAIN(TestProgressPanel)
#include "tst_progress_panel.moc"
