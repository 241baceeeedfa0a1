/*
 * Tests the reminder panel's back end without a window: the wheels for hour, minute and half-day,
 * the switches, and the notification they lead to. A test stores settings, shows the panel so that
 * it restores them, acts on a wheel or switch, then advances the test loop until the rolls and the
 * scheduling are done. The results are read from the settings and the pending notifications of the
 * same test platform. Wheel indices may run outside their lap, so several cases check how an index
 * such as -1 or 60 is shown, stored and turned into a time.
 */
#include "RemindersFixture.h"
#include "reminders/HourSelector.h"
#include "reminders/ReminderPanel.h"
#include "reminders/ReminderUI.h"
#include "reminders/Switch.h"

#include <QSignalSpy>
#include <QTest>

using namespace dz;

namespace {

// A stored value above zero means on; 0, a negative number or no value means off.
const QString kToggle = QStringLiteral("REMINDER_TOGGLE");
const QString kId = ReminderUI::PLAYER_PREFS_MINDFULREMINDERID;
const QString kUpgraded = ReminderUI::PLAYER_PREFS_ISUPGRADED;

// The platform is declared before the panel because the panel is built on it and must be destroyed
// first. A test calls store() before show(), since showing is what reads the settings.
struct Panel {
    explicit Panel(const QString &now = QStringLiteral("2027-01-10T09:30:00"), const QByteArray &zone = "UTC")
    {
        tp.clock.setLocal(now, zone);
    }

    // Stored wheel indices and switch state, then the panel is shown (restored at the end of the frame).
    void store(std::optional<int> hour, std::optional<int> minute, std::optional<int> half, bool on,
               bool upgraded = true)
    {
        // An index that isn't given leaves its key absent, so the panel's default applies: 8:00 in
        // the morning.
        if (hour)
            tp.settings.setInt(ReminderPanel::PREFS_HOUR, *hour);
        if (minute)
            tp.settings.setInt(ReminderPanel::PREFS_MINUTES, *minute);
        if (half)
            tp.settings.setInt(ReminderPanel::PREFS_HALF_DAY, *half);
        tp.settings.setInt(kToggle, on ? 1 : 0);
        // Without this mark the first change runs the migration, which may adopt and cancel a
        // pending reminder.
        if (upgraded)
            tp.settings.setString(kUpgraded, ReminderUI::UPGRADED);
    }
    // The step ends the frame; until then the wheels don't yet have their stored positions.
    void show()
    {
        panel.shown();
        tp.loop.step();
    }
    // Runs the rolls and the scheduling to their end. A failed check here marks the test as failed
    // but returns from this helper only, so the calling test goes on.
    void settle(double seconds = 1.0)
    {
        tp.loop.advance(seconds);
        QVERIFY(!panel.reminder()->busy());
    }
    // Returns copies of the pending notifications with the reminder's title, in pending order. The
    // title is optional, and one without a title doesn't match; notifications of other kinds are
    // left out too.
    QList<PendingNotification> reminders() const
    {
        QList<PendingNotification> out;
        for (const auto &p : tp.notifications.pending)
            if (p.content.title == std::optional<QString>(ReminderUI::REMINDER_TITLE))
                out.append(p);
        return out;
    }

    TestPlatform tp;
    ReminderPanel panel{tp.platform()};
};

} // namespace

class TestReminderUI : public QObject {
    Q_OBJECT
private slots:
    // Hours are indices from 0 to 11 with half 0 for morning and 1 for afternoon, so the hour of
    // the day is hour + 12 * half: 8 in the afternoon is 20.
    void firstReminder_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("half");
        QTest::addColumn<QString>("due"); // local
        // 08:15 has already passed at 09:30, so the first reminder moves to the next day.
        QTest::newRow("8:15 morning at 09:30")
            << "2027-01-10T09:30:00" << QByteArray("UTC") << 8 << 15 << 0 << "2027-01-11T08:15:00";
        QTest::newRow("8:15 afternoon at 09:30")
            << "2027-01-10T09:30:00" << QByteArray("UTC") << 8 << 15 << 1 << "2027-01-10T20:15:00";
        QTest::newRow("hour 0 afternoon is noon")
            << "2027-01-10T09:30:00" << QByteArray("UTC") << 0 << 5 << 1 << "2027-01-10T12:05:00";
        QTest::newRow("hour 0 morning is midnight")
            << "2027-01-10T09:30:00" << QByteArray("UTC") << 0 << 5 << 0 << "2027-01-11T00:05:00";
        // Indices outside the lap wrap before they become a time: -1 is 11 for the hour and 59 for
        // the minute.
        QTest::newRow("hour -1 is 11") << "2027-01-10T09:30:00" << QByteArray("UTC") << -1 << 0 << 0
                                       << "2027-01-10T11:00:00";
        QTest::newRow("minute -1 is 59") << "2027-01-10T09:30:00" << QByteArray("UTC") << 9 << -1 << 0
                                         << "2027-01-10T09:59:00";
        // A time equal to now counts as not yet passed, so it isn't put off by a day.
        QTest::newRow("the same minute is today")
            << "2027-01-10T09:30:00" << QByteArray("UTC") << 9 << 30 << 0 << "2027-01-10T09:30:00";
        // This zone is 14 hours ahead of UTC, so 07:00 on the 11th is 17:00 UTC on the 10th. A
        // date taken from UTC would be a day off.
        QTest::newRow("far from UTC") << "2027-01-10T23:50:00" << QByteArray("Pacific/Kiritimati") << 7 << 0 << 0
                                      << "2027-01-11T07:00:00";
        // Berlin's clocks go forward on the night between. The reminder keeps its wall time,
        // 08:15, which is 06:15 UTC; adding 24 hours to the 07:15 UTC of the day before would give
        // 09:15.
        QTest::newRow("across the spring change")
            << "2027-03-27T09:30:00" << QByteArray("Europe/Berlin") << 8 << 15 << 0 << "2027-03-28T08:15:00";
    }
    void firstReminder()
    {
        QFETCH(QString, now);
        QFETCH(QByteArray, zone);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, half);
        QFETCH(QString, due);
        Panel p(now, zone);
        p.store(hour, minute, half, true);
        p.show();
        p.panel.reminder()->TimeChanged();
        p.settle();

        const auto reminders = p.reminders();
        QCOMPARE(reminders.size(), 1);
        const PendingNotification &r = reminders.first();
        // The parsed text counts as the machine's local time, so only its date and time are taken
        // and joined with the test clock's zone.
        const QDateTime expected = QDateTime(QDateTime::fromString(due, Qt::ISODate).date(),
                                             QDateTime::fromString(due, Qt::ISODate).time(), p.tp.clock.zone);
        QCOMPARE(r.nextDueUtc, expected.toUTC());
        QCOMPARE(r.repeat, NotificationRepeat::Daily);
        QCOMPARE(r.content.body, ReminderUI::REMINDER_BODY);
        // The identifier is kept so that a later change can cancel this very reminder.
        QCOMPARE(p.tp.settings.getString(kId), r.identifier);
    }

    void everyChangeLeavesOneReminder()
    {
        Panel p;
        p.store(8, 0, 0, true);
        p.show();
        // Both calls come before the loop runs, so the second meets the first one's unfinished
        // work. Together they must still leave one reminder.
        p.panel.reminder()->TimeChanged();
        p.panel.reminder()->TimeChanged();
        p.settle();
        // A later change of the wheel replaces the 8:00 reminder with one at 8:30 instead of
        // adding to it.
        p.panel.minutes()->SetItemIndex(30);
        p.panel.minutes()->SaveValue();
        p.settle();
        QCOMPARE(p.reminders().size(), 1);
        QCOMPARE(p.reminders().first().localTime, QTime(8, 30));
        QCOMPARE(p.tp.settings.getInt(ReminderPanel::PREFS_MINUTES), 30);
    }

    void switchingOffCancels()
    {
        Panel p;
        p.store(std::nullopt, std::nullopt, std::nullopt, true);
        p.show();
        QVERIFY(p.panel.onOffSwitch()->IsOn());
        // When shown, the switch is placed in its state with a START animation; the SWITCH ones
        // belong to a tap.
        QCOMPARE(p.panel.onOffSwitch()->animation(), Switch::START_ON);
        p.panel.reminder()->TimeChanged();
        p.settle();
        QCOMPARE(p.reminders().size(), 1);
        // Nothing stored for the wheels: the default, 8:00 in the morning.
        QCOMPARE(p.reminders().first().localTime, QTime(8, 0));

        // Made after the panel was shown, so placing the switch isn't counted as a trigger.
        QSignalSpy triggers(p.panel.onOffSwitch(), &Switch::animationTriggered);
        p.panel.onOffSwitch()->tap();
        p.settle();
        QCOMPARE(triggers.size(), 1);
        QCOMPARE(triggers.first().first().toString(), Switch::SWITCH_OFF);
        QVERIFY(p.reminders().isEmpty());
        QVERIFY(!p.tp.settings.hasKey(kId));
        // The default of -1 tells a stored 0 from a missing key.
        QCOMPARE(p.tp.settings.getInt(kToggle, -1), 0);

        // Switching on again schedules a new reminder, although the old identifier has been
        // removed.
        p.panel.onOffSwitch()->tap();
        p.settle();
        QCOMPARE(triggers.last().first().toString(), Switch::SWITCH_ON);
        QCOMPARE(p.tp.settings.getInt(kToggle), 1);
        QCOMPARE(p.reminders().size(), 1);
    }

    void switchShowsItsStoredState_data()
    {
        QTest::addColumn<std::optional<int>>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("absent") << std::optional<int>() << false;
        QTest::newRow("0") << std::optional<int>(0) << false;
        QTest::newRow("1") << std::optional<int>(1) << true;
        QTest::newRow("7") << std::optional<int>(7) << true;
        QTest::newRow("-1") << std::optional<int>(-1) << false;
    }
    void switchShowsItsStoredState()
    {
        QFETCH(std::optional<int>, stored);
        QFETCH(bool, on);
        TestPlatform tp;
        if (stored)
            tp.settings.setInt(kToggle, *stored);
        // A switch on its own, without a panel: shown() reads the stored value at once, and no
        // step of the loop is needed.
        Switch s(tp.platform());
        s.shown();
        QCOMPARE(s.IsOn(), on);
        QCOMPARE(s.animation(), on ? Switch::START_ON : Switch::START_OFF);
    }

    // The first change after installing adopts the reminder an earlier version left
    // (the first one with the title), cancels it and schedules anew.
    void migrationAdoptsTheFirstReminderByTitle()
    {
        Panel p;
        p.store(8, 15, 0, true, false);
        const QDateTime later = p.tp.clock.nowUtc().addDays(1);
        // The order of these four matters. An untitled one and one with another title come first
        // and must be passed over; of the two with the right title only the earlier is adopted.
        const QString untitled = p.tp.notifications.addPending(std::nullopt, later);
        const QString moment = p.tp.notifications.addPending(QStringLiteral("Mindfulness Moment"), later);
        const QString first = p.tp.notifications.addPending(ReminderUI::REMINDER_TITLE, later);
        const QString second = p.tp.notifications.addPending(ReminderUI::REMINDER_TITLE, later);
        p.show();
        p.panel.reminder()->TimeChanged();
        p.settle();

        QCOMPARE(p.tp.settings.getString(kUpgraded), QStringLiteral("Upgraded"));
        // Exactly one cancellation, that of the adopted reminder. The second with the same title
        // stays pending, so two remain: that one and the new one, which comes last.
        QCOMPARE(p.tp.notifications.cancelled, QStringList{first});
        QStringList left;
        for (const auto &n : p.tp.notifications.pending)
            left.append(n.identifier);
        QVERIFY(left.contains(untitled));
        QVERIFY(left.contains(moment));
        QVERIFY(left.contains(second));
        QCOMPARE(p.reminders().size(), 2);
        QCOMPARE(p.tp.settings.getString(kId), p.reminders().last().identifier);
        QCOMPARE(p.reminders().last().localTime, QTime(8, 15));
    }

    // With nothing to adopt, the first change still schedules the reminder the
    // switch and wheels describe.
    void migrationWithNothingToAdoptStillApplies()
    {
        Panel p;
        // Index 9 in the afternoon half is 21:00. The switch is stored as off, so the tap turns it
        // on and is the first change.
        p.store(9, 0, 1, false, false);
        p.show();
        p.panel.onOffSwitch()->tap();
        p.settle();
        QCOMPARE(p.tp.settings.getString(kUpgraded), QStringLiteral("Upgraded"));
        QCOMPARE(p.reminders().size(), 1);
        QCOMPARE(p.reminders().first().localTime, QTime(21, 0));
        QVERIFY(p.tp.notifications.cancelled.isEmpty());
    }

    // The sizes are chosen to give different padding: 120 / 40 is 3 items, 50 / 37 rounds to 1,
    // and no padding gives 0.
    void geometryIndicesRoundTrip_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<float>("itemHeight");
        QTest::addColumn<float>("viewHeight");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::newRow("minutes of the panel") << 60 << 40.0f << 280.0f << 120 << 120;
        QTest::newRow("half-day of the panel") << 2 << 40.0f << 280.0f << 120 << 120;
        QTest::newRow("uneven sizes") << 12 << 37.0f << 250.5f << 50 << 20;
        QTest::newRow("no padding") << 24 << 100.0f << 700.0f << 0 << 0;
    }
    void geometryIndicesRoundTrip()
    {
        QFETCH(int, count);
        QFETCH(float, itemHeight);
        QFETCH(float, viewHeight);
        QFETCH(int, top);
        QFETCH(int, bottom);
        TestPlatform tp;
        HourSelector::Design d;
        for (int i = 0; i < count; ++i)
            d.labels.append(QString::number(i));
        d.prefsVariable = QStringLiteral("WHEEL");
        d.itemHeight = itemHeight;
        d.viewHeight = viewHeight;
        d.topPadding = top;
        d.bottomPadding = bottom;
        HourSelector wheel(tp.platform(), d);
        QCOMPARE(wheel.paddingItems(), int(std::nearbyintf(float(top) / itemHeight)));
        // Covers the lap before and the one after as well; for 60 items that is -60 to 119. The
        // index must come back as it was set, without wrapping, and LastIndex must follow it.
        for (int i = -count; i < 2 * count; ++i) {
            wheel.SetItemIndex(i);
            QCOMPARE(wheel.GetItemIndex(), i);
            QCOMPARE(wheel.LastIndex, i);
        }
        // v = 1 - s * (i + k - 3)
        wheel.SetItemIndex(5);
        // s is the share of the scroll range that one item takes, and k the number of padding
        // items. For the panel's minutes the view holds (280 - 240) / 40 = 1 item, so s = 1 / 59
        // and index 5 gives v = 1 - 5 / 59. For two items s is 1 and v = -4, so positions outside
        // 0 to 1 occur.
        const float s = 1.0f / (float(count) - (viewHeight - float(top + bottom)) / itemHeight);
        QCOMPARE(wheel.normalizedPosition(), 1.0f - s * float(5 + wheel.paddingItems() - 3));
    }

    void snapEndsOnAMultiple_data()
    {
        QTest::addColumn<float>("items"); // container y in items
        QTest::addColumn<float>("snapped");
        QTest::newRow("just above") << 4.3f << 4.0f;
        QTest::newRow("just below") << 4.7f << 5.0f;
        // Halfway cases go to the even item, so 2.5 falls to 2 while 3.5 rises to 4. Rounding half
        // up would give 3 for the first.
        QTest::newRow("halfway to even below") << 2.5f << 2.0f;
        QTest::newRow("halfway to even above") << 3.5f << 4.0f;
        QTest::newRow("past the top") << -1.5f << -2.0f;
    }
    void snapEndsOnAMultiple()
    {
        QFETCH(float, items);
        QFETCH(float, snapped);
        Panel p;
        p.show();
        HourSelector *minutes = p.panel.minutes();
        // The distance between two items, which turns the rows' item counts into container
        // positions.
        const float pitch = minutes->LockValue;
        minutes->beginDrag();
        minutes->setContainerY(items * pitch);
        minutes->endDrag();
        p.tp.loop.advance(0.1);
        // The snap is a movement in time: still under way after 0.1 seconds, and exactly on the
        // item by 0.25.
        QVERIFY(minutes->containerY() != snapped * pitch);
        p.tp.loop.advance(0.15);
        QCOMPARE(minutes->containerY(), snapped * pitch);
        QCOMPARE(minutes->GetItemIndex(), int(snapped));
        // The stored index is the remainder, which in C++ keeps its sign: -2 is stored as -2, not
        // 58.
        QCOMPARE(p.tp.settings.getInt(ReminderPanel::PREFS_MINUTES), int(snapped) % 60);
    }

    void negativeIndexIsStoredAsIs()
    {
        Panel p;
        p.show();
        p.panel.hour()->SetItemIndex(-1);
        p.panel.hour()->SaveValue();
        QCOMPARE(p.tp.settings.getInt(ReminderPanel::PREFS_HOUR), -1);
        // The label wraps even though the index does not: -1 in a wheel of 12 is item 11.
        QCOMPARE(p.panel.hour()->currentLabel(), QStringLiteral("11"));
    }

    // Dragging the minutes past 59 rolls the hour on; back past 00 rolls it back.
    void rollsTheNeighbouringWheel_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("hourAfter");
        QTest::newRow("forward past the last item") << 59 << 60 << 9;
        QTest::newRow("backward past the first item") << 0 << -1 << 7;
        QTest::newRow("within the lap") << 20 << 21 << 8;
    }
    void rollsTheNeighbouringWheel()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, hourAfter);
        Panel p;
        // The switch is off, so only the wheels and their settings are in play here.
        p.store(8, from, 0, false);
        p.show();
        HourSelector *minutes = p.panel.minutes();
        QCOMPARE(minutes->GetItemIndex(), from);
        minutes->beginDrag();
        // The wheel is set to the target only to read its scroll position, then put back.
        // SetItemIndex also moves LastIndex, so without going back dragTo would see no crossing
        // from 59 to 60.
        minutes->SetItemIndex(to);
        const float v = minutes->normalizedPosition();
        minutes->SetItemIndex(from);
        minutes->dragTo(v);
        p.tp.loop.advance(0.2);
        QCOMPARE(p.panel.hour()->GetItemIndex(), hourAfter);
        QCOMPARE(p.tp.settings.getInt(ReminderPanel::PREFS_HOUR), hourAfter);
        // The hour stays within its own lap, 9 or 7, so the roll must stop there.
        QCOMPARE(p.panel.halfDay()->GetItemIndex(), 0);
    }

    // The hour wheel rolled past 11 toggles the half-day wheel.
    void hourRollsTheHalfDay()
    {
        Panel p;
        p.store(11, 59, 0, false);
        p.show();
        p.panel.minutes()->beginDrag();
        p.panel.minutes()->SetItemIndex(60);
        // Setting the index to 60 moved LastIndex along, so it is put back to 59 by hand. dragTo
        // then finds the step past the end and passes it on.
        p.panel.minutes()->LastIndex = 59;
        p.panel.minutes()->dragTo(p.panel.minutes()->normalizedPosition());
        p.tp.loop.advance(0.5);
        // On screen the hour runs on to 12, while the setting holds the wrapped value 12 % 12 = 0.
        // The half-day wheel must have taken the roll by then as well.
        QCOMPARE(p.panel.hour()->GetItemIndex(), 12);
        QCOMPARE(p.tp.settings.getInt(ReminderPanel::PREFS_HOUR), 0);
        QCOMPARE(p.panel.halfDay()->GetItemIndex(), 1);
        QCOMPARE(p.tp.settings.getInt(ReminderPanel::PREFS_HALF_DAY), 1);
    }

    // A wheel stepped on its own (an arrow key, a mouse-wheel notch) past an end rolls its
    // neighbour the same way, and the roll passes on to the half-day wheel.
    void steppingPastAnEndRollsTheNextWheelTheSameWay_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<int>("half");
        QTest::addColumn<QString>("wheel");
        QTest::addColumn<int>("movement");
        QTest::addColumn<QString>("after");
        QTest::newRow("8:59 AM, a minute on") << 8 << 59 << 0 << "minutes" << 1 << "9:00 AM";
        QTest::newRow("8:00 AM, a minute back") << 8 << 0 << 0 << "minutes" << -1 << "7:59 AM";
        QTest::newRow("11:59 AM, a minute on") << 11 << 59 << 0 << "minutes" << 1 << "12:00 PM";
        // Index 0 is the hour written as 12, so this one step crosses all three wheels: minute 0
        // to -1, hour 0 to -1, half-day 1 to 0, which reads 11:59 AM.
        QTest::newRow("12:00 PM, a minute back") << 0 << 0 << 1 << "minutes" << -1 << "11:59 AM";
        QTest::newRow("12:59 AM, a minute on") << 0 << 59 << 0 << "minutes" << 1 << "1:00 AM";
        QTest::newRow("1:00 AM, a minute back") << 1 << 0 << 0 << "minutes" << -1 << "12:59 AM";
        // From hour 11 to 12 the half-day flips from PM to AM; the minutes stay at 30.
        QTest::newRow("11:30 PM, an hour on") << 11 << 30 << 1 << "hour" << 1 << "12:30 AM";
        QTest::newRow("12:30 AM, an hour back") << 0 << 30 << 0 << "hour" << -1 << "11:30 PM";
        QTest::newRow("8:30 AM, a minute on, within the lap") << 8 << 30 << 0 << "minutes" << 1 << "8:31 AM";
    }
    void steppingPastAnEndRollsTheNextWheelTheSameWay()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(int, half);
        QFETCH(QString, wheel);
        QFETCH(int, movement);
        QFETCH(QString, after);
        Panel p;
        p.store(hour, minute, half, true);
        p.show();
        HourSelector *stepped = wheel == QLatin1String("hour") ? p.panel.hour() : p.panel.minutes();
        stepped->stepBy(movement);
        p.settle();
        QCOMPARE(p.panel.timeText(), after);
        // What is stored gives the same time after the panel is built again.
        ReminderPanel again{p.tp.platform()};
        // A second panel on the same platform starts from the settings alone. This catches an
        // index that reads well on screen but is stored in a form that restores to another time.
        again.shown();
        p.tp.loop.step();
        QCOMPARE(again.timeText(), after);
    }

    void toggleWheel_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("movement");
        QTest::addColumn<int>("to");
        QTest::newRow("1 forward") << 1 << 1 << 0;
        QTest::newRow("1 backward") << 1 << -1 << 0;
        QTest::newRow("0 forward") << 0 << 1 << 1;
        QTest::newRow("0 backward") << 0 << -1 << 1;
        // Indices other than 0 and 1 also end on a real item: here both -1 and 2 go to 1, whatever
        // the direction.
        QTest::newRow("-1") << -1 << 1 << 1;
        QTest::newRow("2") << 2 << -1 << 1;
    }
    void toggleWheel()
    {
        QFETCH(int, from);
        QFETCH(int, movement);
        QFETCH(int, to);
        Panel p;
        p.show();
        HourSelector *half = p.panel.halfDay();
        QVERIFY(half->ToggleRoll);
        half->SetItemIndex(from);
        half->MoveIndex(movement);
        // The roll takes time, so the index is unchanged after 0.02 seconds and has arrived by
        // 0.12.
        p.tp.loop.advance(0.02);
        QCOMPARE(half->GetItemIndex(), from);
        p.tp.loop.advance(0.1);
        QCOMPARE(half->GetItemIndex(), to);
        // LastIndex has to end with the index, or the next step would be measured from the old
        // item.
        QCOMPARE(half->LastIndex, to);
    }

    // Steps that come faster than a roll lasts (a held key, a quick spin of the mouse wheel)
    // move one item each, and a roll passed on to the neighbour counts once.
    void quickStepsMoveOneItemEach_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("wheel");
        QTest::addColumn<int>("movement");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("after");
        QTest::newRow("three hours on") << 8 << 0 << "hour" << 1 << 3 << "11:00 AM";
        // 8 + 5 = 13, which wraps to index 1 and reads 1 in the other half of the day.
        QTest::newRow("five hours on, past noon") << 8 << 0 << "hour" << 1 << 5 << "1:00 PM";
        QTest::newRow("three minutes on, over the hour") << 8 << 58 << "minutes" << 1 << 3 << "9:01 AM";
        // 1 - 3 = -2, which is minute 58; the hour goes back by one, although two of the steps lie
        // below 0.
        QTest::newRow("three minutes back, over the hour") << 8 << 1 << "minutes" << -1 << 3 << "7:58 AM";
    }
    void quickStepsMoveOneItemEach()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, wheel);
        QFETCH(int, movement);
        QFETCH(int, steps);
        QFETCH(QString, after);
        Panel p;
        p.store(hour, minute, 0, true);
        p.show();
        HourSelector *stepped = wheel == QLatin1String("hour") ? p.panel.hour() : p.panel.minutes();
        // The loop doesn't run between the steps, so each later one comes before the first roll
        // has ended and must not be lost or start from a half-way position.
        for (int i = 0; i < steps; ++i)
            stepped->stepBy(movement);
        p.settle(2.0);
        QCOMPARE(p.panel.timeText(), after);
        QVERIFY(!stepped->isMoving());
        // Assistive tools read the value within the wheel.
        const int n = stepped->count();
        // The index may lie outside the lap, and the remainder of a negative number is negative in
        // C++, so n is added before the second remainder: for -2 of 60, (-2 + 60) % 60 = 58.
        QCOMPARE(stepped->value(), ((stepped->GetItemIndex() % n) + n) % n);
        // The switch is on, so each saved wheel asks for a new schedule; in the end a single
        // reminder must be left.
        QCOMPARE(p.reminders().size(), 1);
    }

    // The daily moments' switch is on until the user stops them, apart from the reminder.
    void theDailyMomentsSwitchIsOnByDefaultAndApart()
    {
        Panel p;
        p.store(8, 0, 0, true);
        p.show();
        Switch *moments = p.panel.dailyMomentsSwitch();
        QVERIFY(moments->IsOn());
        QSignalSpy changed(&p.panel, &ReminderPanel::dailyMomentsChanged);
        // Taken just before the tap, so the comparison covers only what the tap does.
        const int scheduleCalls = p.tp.notifications.scheduleCalls;
        moments->tap();
        // The signal is checked without running the loop, so it has to be emitted within the tap
        // itself, with the new state as its argument.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toBool(), false);
        QCOMPARE(p.tp.settings.getInt(QStringLiteral("DAILY_MOMENTS"), -1), 0);
        // The user's reminder is left as it was.
        QCOMPARE(p.tp.notifications.scheduleCalls, scheduleCalls);
        QVERIFY(p.panel.onOffSwitch()->IsOn());
        // Shown again, it keeps the stored choice.
        p.show();
        // The default is on, so staying off after the panel is shown again proves that the stored
        // 0 was read.
        QVERIFY(!moments->IsOn());
    }

    void panelShowsTheDefaultMorning()
    {
        Panel p;
        // Nothing is stored beforehand, so this shows the defaults for absent keys.
        p.show();
        QCOMPARE(p.panel.timeText(), QStringLiteral("8:00 AM"));
        QVERIFY(!p.panel.onOffSwitch()->IsOn());
    }
};

QTEST_GUILESS_MAIN(TestReminderUI)
#include "tst_reminder_ui.moc"
