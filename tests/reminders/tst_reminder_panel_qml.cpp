// The reminder panel's drawing on its back end, driven with mouse and keys in an
// offscreen window. With DZ_SCREENSHOT_DIR set it also leaves a picture of the
// panel with the switch on there.
#include "TestPlatform.h"
#include "WindowDriver.h"
#include "reminders/HourSelector.h"
#include "reminders/ReminderPanel.h"
#include "reminders/ReminderUI.h"
#include "reminders/Switch.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include "flow/QmlModules.h"

using namespace dz;

namespace {

// A panel in a real view over a test platform with its own clock, settings and notifications.
// Members are destroyed in reverse order, so the view, whose root holds a pointer to the panel,
// goes before the panel, and the panel before the platform it was built on.
struct Window {
    Window()
    {
        // A fixed morning time keeps the due times independent of the day the test runs.
        tp.clock.setLocal(QStringLiteral("2027-01-10T09:30:00"));
        // Marks the settings as already upgraded, so the first change doesn't look for a reminder
        // to adopt from an earlier version.
        tp.settings.setString(ReminderUI::PLAYER_PREFS_ISUPGRADED, ReminderUI::UPGRADED);
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        // The panel draws on the window's background, as in the account tab.
        view.setColor(QColor(QStringLiteral("#0e131d")));
        // The import path and the initial properties have to be in place before setSource, which
        // loads the file and creates the root object with them.
        view.setInitialProperties({{QStringLiteral("panel"), QVariant::fromValue(&panel)}});
        view.setSource(QUrl(QStringLiteral("qrc:/Duzuzuda/Reminders/ReminderPanelView.qml")));
        view.show();
        // The panel restores its stored values at the end of a frame, so one step of the loop is
        // needed before a test reads them.
        panel.shown();
        tp.loop.step();
    }
    // Walks the item tree for the first item of the given type whose backend has the given
    // accessible name. An empty name matches whatever backend is there, so the first one of that
    // type wins. Gives null when nothing fits, which callers check before use.
    QQuickItem *find(const QString &accessibleName, const char *type)
    {
        const auto items = view.rootObject()->findChildren<QQuickItem *>();
        for (QQuickItem *item : items) {
            // The class name of a type defined in QML carries a generated suffix, so only its
            // start can be compared.
            if (!QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(type)))
                continue;
            QObject *attached = qmlAttachedPropertiesObject<QQuickItem>(item, false);
            Q_UNUSED(attached);
            if (item->property("backend").value<QObject *>() &&
                (accessibleName.isEmpty() ||
                 item->property("backend").value<QObject *>()->property("accessibleName").toString() == accessibleName))
                return item;
        }
        return nullptr;
    }
    // Mouse events sent to the view take window coordinates, so the item's middle is mapped to the
    // scene.
    QPoint centre(QQuickItem *item) const
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    // Moves the test loop's time on, not the real clock, then lets Qt deliver the events this has
    // queued.
    void frames(double seconds)
    {
        tp.loop.advance(seconds);
        QCoreApplication::processEvents();
    }

    TestPlatform tp;
    ReminderPanel panel{tp.platform()};
    QQuickView view;
    WindowDriver driver{&view};
};

} // namespace

class TestReminderPanelQml : public QObject {
    Q_OBJECT
private slots:
    void loads()
    {
        Window w;
        // The first QML error becomes the failure message; without it a broken import would show
        // only as a wrong status.
        QVERIFY2(w.view.status() == QQuickView::Ready,
                 qPrintable(w.view.errors().isEmpty() ? QString() : w.view.errors().first().toString()));
        QVERIFY(w.view.rootObject());
        QCOMPARE(w.panel.timeText(), QStringLiteral("8:00 AM"));
    }

    void clickingTheSwitchSchedulesTheReminder()
    {
        Window w;
        QQuickItem *toggle = w.find(QString(), "ReminderSwitch");
        QVERIFY(toggle);
        // The click goes through the window, so it also checks that the item is where it is drawn
        // and takes the mouse.
        QTest::mouseClick(&w.view, Qt::LeftButton, {}, w.centre(toggle));
        w.frames(0.5);
        QVERIFY(w.panel.onOffSwitch()->IsOn());
        QCOMPARE(w.tp.settings.getInt(QStringLiteral("REMINDER_TOGGLE")), 1);
        QCOMPARE(w.tp.notifications.pending.size(), 1);
        // Nothing was stored for the wheels, so the reminder gets the default time.
        QCOMPARE(w.tp.notifications.pending.first().localTime, QTime(8, 0));

        if (const QByteArray dir = qgetenv("DZ_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            // Shown again: the switch is placed at once instead of sliding on the window's clock.
            w.panel.onOffSwitch()->shown();
            QVERIFY(w.view.grabWindow().save(QString::fromLocal8Bit(dir) + QStringLiteral("/reminder-panel.png")));
        }
    }

    // Dragging the minute wheel up by two rows and letting go snaps it there and saves.
    void draggingAWheelSnapsAndSaves()
    {
        Window w;
        QQuickItem *minutes = w.find(QStringLiteral("Minutes"), "ReminderWheel");
        QVERIFY(minutes);
        const QPoint start = w.centre(minutes);
        // With rows of 40 the drag covers 2 * 40 + 6 = 86 pixels. The 6 leave the wheel off a row
        // on release, so reaching exactly 80 proves that it snapped.
        const int row = int(w.panel.minutes()->itemHeight());
        QTest::mousePress(&w.view, Qt::LeftButton, {}, start);
        // The way is split into 20 small moves, as a hand would make it, instead of one jump: for
        // 86 pixels the first is at 4 and the last at 86.
        for (int step = 1; step <= 20; ++step) {
            QTest::mouseMove(&w.view, start - QPoint(0, step * (2 * row + 6) / 20), 10);
        }
        QTest::mouseRelease(&w.view, Qt::LeftButton, {}, start - QPoint(0, 2 * row + 6), 10);
        w.frames(0.5);
        QCOMPARE(w.panel.minutes()->GetItemIndex(), 2);
        QCOMPARE(w.panel.minutes()->containerY(), 2.0f * float(row));
        QCOMPARE(w.tp.settings.getInt(ReminderPanel::PREFS_MINUTES), 2);
    }

    // One notch of a mouse wheel, or one arrow key, moves a wheel by exactly one item, also
    // when they come faster than a roll lasts; past the end the next wheel rolls on with it.
    void aNotchOrAKeyMovesOneItem_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("after");
        QTest::newRow("one notch down") << "wheel-down" << 1 << "12:00 PM";
        QTest::newRow("one notch up") << "wheel-up" << 1 << "11:58 AM";
        QTest::newRow("two notches down in one frame") << "wheel-down" << 2 << "12:01 PM";
        // Two halves of 60 add up to one notch of 120, so the wheel must gather partial turns: two
        // events, one item.
        QTest::newRow("half a notch twice (a touchpad)") << "wheel-half-down" << 2 << "12:00 PM";
        QTest::newRow("one Down key") << "key-down" << 1 << "12:00 PM";
        QTest::newRow("three Down keys in one frame") << "key-down" << 3 << "12:02 PM";
        QTest::newRow("one Up key") << "key-up" << 1 << "11:58 AM";
    }
    void aNotchOrAKeyMovesOneItem()
    {
        QFETCH(QString, input);
        QFETCH(int, times);
        QFETCH(QString, after);
        Window w;
        // 11:59 AM: the minute wheel's next item rolls the hour on, and that the half-day.
        w.panel.hour()->SetItemIndex(11);
        w.panel.hour()->SaveValue();
        w.panel.minutes()->SetItemIndex(59);
        w.panel.minutes()->SaveValue();
        // Lets the new positions settle before input arrives, so the steps start from 59.
        w.frames(0.1);
        QQuickItem *minutes = w.driver.shown(QStringLiteral("Minutes"));
        QVERIFY(minutes);
        // Key events go to the item with active focus; without this the arrow keys would not reach
        // the wheel.
        minutes->forceActiveFocus();
        const QPointF at = minutes->mapToScene(QPointF(minutes->width() / 2, minutes->height() / 2));
        for (int i = 0; i < times; ++i) {
            if (input.startsWith(QLatin1String("wheel"))) {
                // Qt reports one notch of a common mouse wheel as an angle delta of 120. A
                // negative delta turns towards the user, which here moves to the next item.
                const int notch = input.contains(QLatin1String("half")) ? 60 : 120;
                const int dy = input.endsWith(QLatin1String("down")) ? -notch : notch;
                QWheelEvent wheel(at, w.view.mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                // Sent directly and handled before the call returns. The loop isn't advanced
                // between rounds, so repeated inputs fall within one frame.
                QGuiApplication::sendEvent(&w.view, &wheel);
            } else {
                QTest::keyClick(&w.view, input == QLatin1String("key-down") ? Qt::Key_Down : Qt::Key_Up);
            }
        }
        // Long enough for the remaining steps and for the rolls passed on to the hour and half-day
        // wheels.
        w.frames(2.0);
        QCOMPARE(w.panel.timeText(), after);
    }

    // Assistive tools read each wheel as a spin box with its value and range, and can step it.
    void theWheelsShowTheirValueToAssistiveTools()
    {
        Window w;
        QQuickItem *hour = w.driver.shown(QStringLiteral("Hour"));
        QVERIFY(hour);
        QAccessibleInterface *spin = QAccessible::queryAccessibleInterface(hour);
        QVERIFY(spin);
        QCOMPARE(spin->role(), QAccessible::SpinBox);
        QCOMPARE(spin->text(QAccessible::Name), QStringLiteral("Hour"));
        QAccessibleValueInterface *value = spin->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->currentValue().toInt(), 8);
        QCOMPARE(value->minimumValue().toInt(), 0);
        // The range is that of the indices, 0 to 11, not of the labels: index 0 is the hour
        // written as 12.
        QCOMPARE(value->maximumValue().toInt(), 11);
        QVERIFY(spin->actionInterface());
        // Takes the same route as a screen reader's increase command; the new value is there once
        // the roll has run.
        spin->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        w.frames(0.5);
        QCOMPARE(w.panel.timeText(), QStringLiteral("9:00 AM"));
        QCOMPARE(value->currentValue().toInt(), 9);
    }

    // The daily moments' own switch: on by default, a click stops them and leaves the
    // user's reminder alone.
    void theDailyMomentsSwitchStopsThem()
    {
        Window w;
        QQuickItem *moments = w.driver.shown(QStringLiteral("dailyMomentsSwitch"));
        QVERIFY(moments);
        QVERIFY(w.panel.dailyMomentsSwitch()->IsOn());
        QCOMPARE(QAccessible::queryAccessibleInterface(moments)->text(QAccessible::Name),
                 QStringLiteral("Daily mindful moments"));
        // The spy has to exist before the click, since it records only later signals.
        QSignalSpy changed(&w.panel, &ReminderPanel::dailyMomentsChanged);
        QVERIFY(w.driver.click(moments));
        w.frames(0.5);
        QCOMPARE(changed.size(), 1);
        QVERIFY(!w.panel.dailyMomentsSwitch()->IsOn());
        // The reminder's switch was off from the start and must stay so, which is why nothing at
        // all is pending.
        QVERIFY(!w.panel.onOffSwitch()->IsOn());
        QCOMPARE(w.tp.notifications.pending.size(), 0);
    }

    void keysMoveAWheelAndToggleTheSwitch()
    {
        Window w;
        QQuickItem *hour = w.find(QStringLiteral("Hour"), "ReminderWheel");
        QVERIFY(hour);
        hour->forceActiveFocus();
        // Down moves to the next item, from the default 8 to 9, and Up goes back.
        QTest::keyClick(&w.view, Qt::Key_Down);
        w.frames(0.5);
        QCOMPARE(w.panel.hour()->GetItemIndex(), 9);
        QCOMPARE(w.tp.settings.getInt(ReminderPanel::PREFS_HOUR), 9);
        QTest::keyClick(&w.view, Qt::Key_Up);
        w.frames(0.5);
        QCOMPARE(w.panel.hour()->GetItemIndex(), 8);

        QQuickItem *toggle = w.find(QString(), "ReminderSwitch");
        toggle->forceActiveFocus();
        // Space acts on the switch only while it has the focus, which moves here from the hour
        // wheel.
        QTest::keyClick(&w.view, Qt::Key_Space);
        w.frames(0.5);
        QVERIFY(w.panel.onOffSwitch()->IsOn());

        QSignalSpy back(&w.panel, &ReminderPanel::backRequested);
        // The focus is still on the switch, so Escape must work from within the panel's controls.
        QTest::keyClick(&w.view, Qt::Key_Escape);
        QCOMPARE(back.size(), 1);
    }
};

// A window needs a GUI application, so this can't use the guiless main.
QTEST_MAIN(TestReminderPanelQml)
#include "tst_reminder_panel_qml.moc"
