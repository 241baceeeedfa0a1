#include "SessionTestSupport.h"
#include "WindowDriver.h"

#include "catalogue/CatalogueKeptAudioFiles.h"
#include "flow/AccountScreens.h"
#include "flow/SessionScreens.h"
#include "flow/UserInterfaceManager.h"
#include "media/BufferedAudio.h"
#include "media/SynchronizedMultiAudio.h"
#include "catalogue/model/Category.h"
#include "screens/DescriptionPanel.h"
#include "screens/NavigationCanvas.h"
#include "screens/SelectMeditationPanel.h"
#include "session/MeditationCanvas.h"
#include "ui/AccessibleItems.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "flow/QmlModules.h"

using dz::UserInterfaceManager;

namespace {

QString accessibleName(QQuickItem *item)
{
    QAccessibleInterface *iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Every node of the window's accessible tree, from its root down.
void collectAccessibleNodes(QAccessibleInterface *iface, QList<QAccessibleInterface *> &nodes, int depth = 0)
{
    if (!iface || depth > 64)
        return;
    nodes << iface;
    for (int i = 0; i < iface->childCount(); ++i)
        collectAccessibleNodes(iface->child(i), nodes, depth + 1);
}

// Every name and value the window offers to assistive tools, from its root down.
void collectAccessibleTexts(QAccessibleInterface *iface, QStringList &texts)
{
    QList<QAccessibleInterface *> nodes;
    collectAccessibleNodes(iface, nodes);
    for (QAccessibleInterface *node : std::as_const(nodes))
        texts << node->text(QAccessible::Name) << node->text(QAccessible::Value)
              << node->text(QAccessible::Description);
}

// The text change events assistive tools are sent, as the platform's bridge receives them.
struct TextEvent {
    QObject *object;
    QString text;
};
QList<TextEvent> textEvents;
void recordTextEvents(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextInserted:
        textEvents.append({event->object(), static_cast<QAccessibleTextInsertEvent *>(event)->textInserted()});
        break;
    case QAccessible::TextRemoved:
        textEvents.append({event->object(), static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved()});
        break;
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        textEvents.append({event->object(), update->textRemoved() + update->textInserted()});
        break;
    }
    default:
        break;
    }
}

// The characters of `secret` that `offered` gives away.
QString charactersOf(const QString &secret, const QString &offered)
{
    QString found;
    for (const QChar c : secret)
        if (offered.contains(c))
            found += c;
    return found;
}

} // namespace

// The app's window used with the keyboard alone, as a desktop user without a mouse does: each
// screen takes the keys as it opens, the Tab key moves between groups and the arrows inside
// them, the shortcuts switch tabs; and what assistive tools are offered of the same window.
class TestKeyboardWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionFixture> f;
    std::unique_ptr<UserInterfaceManager> ui;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    WindowDriver driver;

    dz::MeditationCanvas *player() const { return qobject_cast<dz::MeditationCanvas *>(ui->player()); }
    dz::NavigationCanvas *navigation() const { return ui->navigation(); }
    QQuickItem *focused() const { return window->activeFocusItem(); }
    QString focusedName() const { return accessibleName(focused()); }
    bool focusedIsShown() const
    {
        for (QQuickItem *up = focused(); up; up = up->parentItem())
            if (!up->isVisible())
                return false;
        return focused() != nullptr;
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window, Qt::Key(key), modifiers);
        f->advance(0.05);
    }

    // A first start on the welcome screen; the account screens, the player and the completion
    // screen are the app's own.
    void start(bool termsAccepted, double sessionSeconds = 20.0)
    {
        f = std::make_unique<SessionFixture>(sessionSeconds);
        if (termsAccepted)
            f->tp->settings.setInt(UserInterfaceManager::TERMS_ACCEPTED, 1);
        // The calm meditations make the home list's row, all of them listed as with a server.
        QVERIFY(f->data->GetCategory(QStringLiteral("CALM")));
        f->data->GetCategory(QStringLiteral("CALM"))->showOnHome = true;
        f->data->setOnline(true);
        dz::ScreenServices services;
        services.frames = &f->tp->loop;
        services.settings = &f->tp->settings;
        services.analytics = &f->analytics;
        services.fetchImage = f->fetchImage;
        services.tasks = &f->tp->tasks;
        services.nowUtc = [this] { return f->wallClock().toSecsSinceEpoch(); };
        const dz::Platform platform = f->platform();
        dz::ScreenTemplates templates;
        dz::addAccountScreenTemplates(templates, platform);
        dz::addSessionScreenTemplates(templates, platform);
        ui = std::make_unique<UserInterfaceManager>(services, templates);
        QVERIFY(QCoro::waitFor(ui->Initialize()));
        ui->LoadScreens();
        QVERIFY(f->runUntil(
            [&] { return !ui->splash() && (ui->welcome() || (navigation() && navigation()->isVisible())); }));

        engine = std::make_unique<QQmlApplicationEngine>();
        window = driver.openMainWindow(*engine);
        QVERIFY(window);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        f->keepDecodingFor([this] {
            QList<dz::AudioClip *> clips;
            if (auto *p = player())
                for (dz::BufferedAudio *slot : p->MultiAudio().Audios())
                    if (!slot->ClipWWW())
                        clips.append(slot->Clip());
            return clips;
        });
        f->advance(0.5);
    }
    // Past the welcome screen with the keys alone: Continue has the focus as the screen opens.
    void continueFromTheWelcomeScreen()
    {
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("continueButton")) != nullptr; }));
        QTRY_COMPARE_WITH_TIMEOUT(focused() ? focused()->objectName() : QString(), QStringLiteral("continueButton"),
                                  5000);
        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return !ui->welcome() && navigation() && navigation()->isVisible(); }));
    }
    static bool ringShown(QQuickItem *control)
    {
        if (!control)
            return false;
        for (QQuickItem *child : control->childItems())
            if (child->objectName() == QStringLiteral("focusRing"))
                return child->isVisible();
        return false;
    }
    void shoot(const QString &name)
    {
        const QByteArray dir = qgetenv("DZ_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        const QImage frame = window->grabWindow();
        QVERIFY(!frame.isNull());
        QVERIFY(frame.save(QDir(QString::fromLocal8Bit(dir)).filePath(name + QStringLiteral(".png"))));
    }
    // Where the keys are, from the focused item up, for a failure's message.
    QString focusChain() const
    {
        QStringList chain;
        for (QQuickItem *up = focused(); up; up = up->parentItem())
            chain << QStringLiteral("%1 '%2' %3%4")
                         .arg(QString::fromLatin1(up->metaObject()->className()), up->objectName(), accessibleName(up),
                              up->isVisible() ? QString() : QStringLiteral(" hidden"));
        QQuickItem *list = driver.item(QStringLiteral("homeList"));
        return chain.join(QStringLiteral(" < ")) +
            QStringLiteral(" rows %1 current %2")
                .arg(list ? list->property("count").toInt() : -1)
                .arg(list ? list->property("currentIndex").toInt() : -1);
    }
    // The home list's first meditation has the keys.
    bool onTheFirstMeditation() const
    {
        return focusedIsShown() && focusedName().startsWith(QStringLiteral("Quiet Shore"));
    }

private slots:
    void initTestCase()
    {
        // What the platform's bridge would be sent, after the app's own handling of the events.
        QAccessible::installUpdateHandler(recordTextEvents);
        dz::AccessibleItems::install();
    }

    void cleanup()
    {
        if (f)
            f->tp->beforeRender = {};
        engine.reset();
        window = nullptr;
        ui.reset();
        f.reset();
        WindowDriver::setAccessibilityActive(false);
        textEvents.clear();
    }

    // Welcome, a finished session, and back on the home list where the user was, with the
    // Return key alone: every screen has the focus on its main action as it opens.
    void fromWelcomeToAFinishedSessionWithTheKeysAlone()
    {
        start(false);
        continueFromTheWelcomeScreen();
        QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));

        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return navigation()->descriptionPanel()->isVisible(); }));
        QVERIFY(f->runUntil([&] { return focused() && focused()->objectName() == QStringLiteral("descriptionPlay"); },
                            10.0));
        f->advance(1.0); // the description has faded in
        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return player() && player()->isVisible() && player()->MultiAudio().Playing(); }));

        QVERIFY(f->runUntil([&] { return ui->congratulations() && ui->congratulations()->isVisible(); }));
        QVERIFY(f->runUntil(
            [&] { return focused() && focused()->objectName() == QStringLiteral("congratulationsClose"); }, 10.0));
        QCOMPARE(f->account->Achievements().NewSessions, 1);
        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return !ui->congratulations(); }));

        // Back on the home list, on the meditation that was played: Return opens it again.
        QVERIFY(f->runUntil([&] { return navigation()->isVisible() && onTheFirstMeditation(); }, 10.0));
        QVERIFY(!navigation()->descriptionPanel()->isVisible());
        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return navigation()->descriptionPanel()->isVisible(); }));
    }

    // Each screen takes the keys as it opens, so Escape acts at once: the description, the player
    // (closed without a completion), and the home list again after each.
    void escapeWorksAsSoonAsEachScreenOpens()
    {
        start(true, 120.0);
        QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));
        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return navigation()->descriptionPanel()->isVisible(); }));
        key(Qt::Key_Escape);
        QVERIFY(f->runUntil([&] { return !navigation()->descriptionPanel()->isVisible(); }));
        QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));

        ui->ShowMeditationDescription(QStringLiteral("G"));
        QVERIFY(f->runUntil([&] { return focused() && focused()->objectName() == QStringLiteral("descriptionPlay"); },
                            10.0));
        f->advance(1.0);
        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return player() && player()->isVisible(); }));
        key(Qt::Key_Escape);
        QVERIFY(f->runUntil([&] { return !ui->player(); }));
        QVERIFY(!ui->congratulations());
        // Back on the home list, on the meditation the keys were on.
        QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));
    }

    // The Tab key stops once in each group: from the home list the tab bar is one press away,
    // Shift+Tab comes back; the arrows move along the bar and along a row.
    void tabMovesBetweenGroupsAndArrowsWithinThem()
    {
        start(true);
        QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));
        key(Qt::Key_Right);
        QVERIFY2(focusedIsShown() && !focusedName().startsWith(QStringLiteral("Quiet Shore")),
                 qPrintable(focusedName()));
        const QString second = focusedName();
        key(Qt::Key_Left);
        QVERIFY2(onTheFirstMeditation(), qPrintable(focusedName()));
        key(Qt::Key_Right);
        QCOMPARE(focusedName(), second);

        int presses = 0;
        while (presses < 3 && (!focused() || focused()->objectName() != QStringLiteral("homeTab"))) {
            key(Qt::Key_Tab);
            ++presses;
        }
        QCOMPARE(focused()->objectName(), QStringLiteral("homeTab"));
        QCOMPARE(presses, 1);
        key(Qt::Key_Right);
        QCOMPARE(focused()->objectName(), QStringLiteral("meditateTab"));
        key(Qt::Key_Left);
        QCOMPARE(focused()->objectName(), QStringLiteral("homeTab"));
        // Back into the list, on the meditation the keys left.
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedName(), second);
    }

    // Ctrl+1 to Ctrl+4 open the tabs; the panel shown has the keys (Escape leaves a category).
    void ctrlAndANumberOpensATab_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("tab");
        QTest::addRow("Ctrl+2") << 2 << QStringLiteral("meditateTab");
        QTest::addRow("Ctrl+3") << 3 << QStringLiteral("musicTab");
        QTest::addRow("Ctrl+4") << 4 << QStringLiteral("accountTab");
    }
    void ctrlAndANumberOpensATab()
    {
        QFETCH(int, number);
        QFETCH(QString, tab);
        start(true);
        QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));
        key(Qt::Key_0 + number, Qt::ControlModifier);
        QQuickItem *button = driver.item(tab);
        QVERIFY(button);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QVERIFY(f->runUntil([&] { return iface->state().selected; }, 10.0));
        QVERIFY(!QAccessible::queryAccessibleInterface(driver.item(QStringLiteral("homeTab")))->state().selected);
        // The keys went along into the panel shown.
        QVERIFY(f->runUntil(
            [&] { return focusedIsShown() && !focused()->objectName().endsWith(QStringLiteral("Tab")); }, 10.0));
        key(Qt::Key_1, Qt::ControlModifier);
        QVERIFY(f->runUntil([&] { return navigation()->homePanel()->isVisible() && onTheFirstMeditation(); }, 10.0));
    }

    // The account tab's texts are read as words, not markup; a closed panel's text and link
    // are offered to nobody, an open one's are.
    void theTextPanelsAreReadAsPlainWordsOnlyWhileOpen()
    {
        start(true);
        QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));
        key(Qt::Key_4, Qt::ControlModifier);
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("privacyButton")) != nullptr; }, 10.0));
        const auto offered = [this] {
            QStringList texts;
            collectAccessibleTexts(QAccessible::queryAccessibleInterface(window), texts);
            return texts.join(u'\n');
        };
        QVERIFY(!offered().contains(QStringLiteral("privacy@duzuzuda.example")));
        QVERIFY(!offered().contains(QStringLiteral("What our server keeps")));

        QVERIFY(driver.click(QStringLiteral("privacyButton")));
        QVERIFY(f->runUntil([&] { return offered().contains(QStringLiteral("What our server keeps")); }, 10.0));
        QVERIFY(offered().contains(QStringLiteral("privacy@duzuzuda.example")));
        QVERIFY(!offered().contains(QStringLiteral("<b>")));
        QVERIFY(!offered().contains(QStringLiteral("<br>")));
        QVERIFY(!offered().contains(QStringLiteral("href")));
        key(Qt::Key_Escape);
        QVERIFY(f->runUntil([&] { return !offered().contains(QStringLiteral("What our server keeps")); }, 10.0));
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("privacyButton")) != nullptr; }, 10.0));
    }

    // The ring shows on the control the keys are on, filled buttons included, and hides at a
    // click. With DZ_SCREENSHOT_DIR set the pictures of the rings are left there.
    void theFocusRingShowsWhileTheKeysAreUsed()
    {
        start(false);
        QVERIFY(f->runUntil([&] { return focused() && focused()->objectName() == QStringLiteral("continueButton"); },
                            10.0));
        QVERIFY(!ringShown(focused()));
        key(Qt::Key_Tab);
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused()->objectName(), QStringLiteral("continueButton"));
        QVERIFY(ringShown(focused()));
        shoot(QStringLiteral("focus-welcome"));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
        QVERIFY(!ringShown(focused()));

        QVERIFY(driver.click(QStringLiteral("signUpButton")));
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("registerButton")) != nullptr; }));
        for (int i = 0; i < 8 && focused()->objectName() != QStringLiteral("registerButton"); ++i)
            key(Qt::Key_Tab);
        QCOMPARE(focused()->objectName(), QStringLiteral("registerButton"));
        QVERIFY(ringShown(focused()));
        shoot(QStringLiteral("focus-register"));
        // Back on the welcome screen the keys are where they left it, on the way to the form.
        key(Qt::Key_Escape);
        QVERIFY(
            f->runUntil([&] { return focused() && focused()->objectName() == QStringLiteral("signUpButton"); }, 10.0));
        for (int i = 0; i < 4 && focused()->objectName() != QStringLiteral("continueButton"); ++i)
            key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused()->objectName(), QStringLiteral("continueButton"));

        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return navigation() && navigation()->isVisible() && onTheFirstMeditation(); }, 10.0));
        f->advance(1.0);
        QVERIFY(ringShown(focused()));
        shoot(QStringLiteral("focus-home"));
        key(Qt::Key_Tab);
        QVERIFY(ringShown(focused()));
        shoot(QStringLiteral("focus-tabs"));
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        key(Qt::Key_Return);
        QVERIFY(f->runUntil([&] { return focused() && focused()->objectName() == QStringLiteral("descriptionPlay"); },
                            10.0));
        f->advance(1.0);
        QVERIFY(ringShown(focused()));
        shoot(QStringLiteral("focus-description"));
    }

    // With a screen reader connected, a password field is an editable text that says it hides
    // what is typed, and no way an assistive tool reads it gives one character of the password:
    // not its name or value, not its text interface, not the text change events. Typing works.
    void passwordFieldsGiveAssistiveToolsNoCharacter_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("emailField"); // a field beside it that shows what is typed
        QTest::addColumn<QString>("label");
        QTest::addRow("sign-in") << QStringLiteral("signInButton") << QStringLiteral("loginPassword")
                                 << QStringLiteral("loginEmail") << QStringLiteral("Password");
        QTest::addRow("registration") << QStringLiteral("signUpButton") << QStringLiteral("registerPassword")
                                      << QStringLiteral("registerEmail") << QStringLiteral("Password");
        QTest::addRow("new password") << QString() << QStringLiteral("resetPassword") << QString()
                                      << QStringLiteral("New password");
    }
    void passwordFieldsGiveAssistiveToolsNoCharacter()
    {
        QFETCH(QString, opener);
        QFETCH(QString, field);
        QFETCH(QString, emailField);
        QFETCH(QString, label);
        WindowDriver::setAccessibilityActive(true);
        start(false);
        QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("continueButton")) != nullptr; }));
        if (opener.isEmpty())
            ui->ShowResetPasswordScreen(QStringLiteral("a-reset-link"));
        else
            QVERIFY(driver.click(opener));
        QVERIFY(f->runUntil([&] { return driver.shown(field) != nullptr; }, 10.0));

        const QString password = QStringLiteral("Zq7#kW-x9");
        QVERIFY(driver.type(field, password));
        f->advance(0.1);
        QCOMPARE(driver.textOf(field), password);
        auto *input = driver.shown(field)->property("input").value<QQuickItem *>();
        QVERIFY(input);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(input);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(iface->state().passwordEdit);
        // Named by its label, which assistive tools are told of too.
        QCOMPARE(iface->text(QAccessible::Name), label);
        const auto labels = iface->relations(QAccessible::Label);
        QCOMPARE(labels.size(), 1);
        QCOMPARE(labels.first().first->text(QAccessible::Name), label);

        QStringList offered{iface->text(QAccessible::Name), iface->text(QAccessible::Value),
                            iface->text(QAccessible::Description), iface->text(QAccessible::Help)};
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text);
        // As many characters as were typed, so a screen reader can tell how many.
        QCOMPARE(text->characterCount(), password.size());
        offered << text->text(0, text->characterCount());
        for (const auto boundary :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
              QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary}) {
            for (int offset = 0; offset <= password.size(); ++offset) {
                int start = 0;
                int end = 0;
                offered << text->textAtOffset(offset, boundary, &start, &end)
                        << text->textBeforeOffset(offset, boundary, &start, &end)
                        << text->textAfterOffset(offset, boundary, &start, &end);
            }
        }
        const QString read = offered.join(u'|');
        QVERIFY2(charactersOf(password, read).isEmpty(), qPrintable(read));

        // The back end setting the field (clearing it, filling it again) is told to assistive
        // tools as a change of text: in bullets too.
        const QString another = QStringLiteral("Pv4%yH");
        input->setProperty("text", QString());
        input->setProperty("text", another);
        QCOMPARE(input->property("text").toString(), another);
        QStringList told;
        for (const TextEvent &event : std::as_const(textEvents))
            if (event.object == input)
                told << event.text;
        QVERIFY(!told.isEmpty());
        QVERIFY2(charactersOf(password + another, told.join(u'|')).isEmpty(), qPrintable(told.join(u'|')));

        // A field that shows its text reads it; asked for the word at the caret after the last
        // character, it answers (Qt's own search for one never ends).
        if (emailField.isEmpty())
            return;
        const QString email = QStringLiteral("kim@example.org");
        QVERIFY(driver.type(emailField, email));
        f->advance(0.1);
        QAccessibleInterface *plain =
            QAccessible::queryAccessibleInterface(driver.shown(emailField)->property("input").value<QQuickItem *>());
        QVERIFY(plain && plain->textInterface());
        QCOMPARE(plain->text(QAccessible::Value), email);
        QCOMPARE(plain->textInterface()->text(0, plain->textInterface()->characterCount()), email);
        int start = -1;
        int end = -1;
        QCOMPARE(plain->textInterface()->textAtOffset(email.size(), QAccessible::WordBoundary, &start, &end),
                 QString());
        QCOMPARE(start, email.size());
        QCOMPARE(plain->textInterface()->textAtOffset(0, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("kim"));
        QCOMPARE(plain->textInterface()->textAtOffset(4, QAccessible::SentenceBoundary, &start, &end), email);
        // Nor in a text of symbols only, which has no word in it.
        driver.shown(emailField)->setProperty("text", QStringLiteral("@@"));
        QCOMPARE(plain->textInterface()->textAtOffset(0, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("@@"));
        QCOMPARE(plain->textInterface()->textAtOffset(1, QAccessible::WordBoundary, &start, &end),
                 QStringLiteral("@@"));
    }

    // The tabs are page tabs that say which one is selected, with a screen reader connected
    // (Qt fills in the controls' states then) or not; an assistive tool's press opens a tab.
    void theTabsArePageTabsThatSayWhichIsSelected_data()
    {
        QTest::addColumn<bool>("screenReader");
        QTest::addRow("a screen reader connected") << true;
        QTest::addRow("no assistive tool") << false;
    }
    void theTabsArePageTabsThatSayWhichIsSelected()
    {
        QFETCH(bool, screenReader);
        WindowDriver::setAccessibilityActive(screenReader);
        start(true);
        QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));
        const QStringList tabs{QStringLiteral("homeTab"), QStringLiteral("meditateTab"), QStringLiteral("musicTab"),
                               QStringLiteral("accountTab")};
        const auto selectedTabs = [&] {
            QStringList selected;
            for (const QString &tab : tabs) {
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(driver.item(tab));
                if (!iface || iface->role() != QAccessible::PageTab)
                    return QStringList{tab + QStringLiteral(" is no page tab")};
                if (iface->state().selected)
                    selected << tab;
                if (screenReader && iface->state().checked != iface->state().selected)
                    return QStringList{tab + QStringLiteral(" checked is not selected")};
            }
            return selected;
        };
        QCOMPARE(selectedTabs(), QStringList{QStringLiteral("homeTab")});

        QAccessibleInterface *music = QAccessible::queryAccessibleInterface(driver.item(QStringLiteral("musicTab")));
        QVERIFY(music->actionInterface());
        QVERIFY(music->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        music->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(f->runUntil([&] { return navigation()->musicButton()->isActive(); }, 10.0));
        QCOMPARE(selectedTabs(), QStringList{QStringLiteral("musicTab")});
    }

    // A label is read but is not a place for the focus: every static text of a screen, with a
    // screen reader connected, says it is not focusable.
    void plainLabelsAreNotFocusable_data()
    {
        QTest::addColumn<bool>("termsAccepted");
        QTest::addColumn<int>("tab"); // Ctrl and this number, 0 for none
        QTest::addRow("welcome") << false << 0;
        QTest::addRow("home") << true << 0;
        QTest::addRow("explore") << true << 2;
        QTest::addRow("account") << true << 4;
    }
    void plainLabelsAreNotFocusable()
    {
        QFETCH(bool, termsAccepted);
        QFETCH(int, tab);
        WindowDriver::setAccessibilityActive(true);
        start(termsAccepted);
        if (termsAccepted)
            QVERIFY2(f->runUntil([&] { return onTheFirstMeditation(); }, 10.0), qPrintable(focusChain()));
        else
            QVERIFY(f->runUntil([&] { return driver.shown(QStringLiteral("continueButton")) != nullptr; }));
        if (tab) {
            key(Qt::Key_0 + tab, Qt::ControlModifier);
            f->advance(1.0);
        }
        QList<QAccessibleInterface *> nodes;
        collectAccessibleNodes(QAccessible::queryAccessibleInterface(window), nodes);
        QStringList labels;
        QStringList focusable;
        QStringList focusableButtons;
        for (QAccessibleInterface *node : std::as_const(nodes)) {
            if ((node->role() == QAccessible::Button || node->role() == QAccessible::PageTab) &&
                node->state().focusable)
                focusableButtons << node->text(QAccessible::Name);
            if (node->role() != QAccessible::StaticText)
                continue;
            labels << node->text(QAccessible::Name);
            if (node->state().focusable)
                focusable << node->text(QAccessible::Name);
        }
        QVERIFY(!labels.isEmpty());
        QVERIFY2(focusable.isEmpty(), qPrintable(focusable.join(u'|')));
        // The controls still are.
        QVERIFY(!focusableButtons.isEmpty());
    }
};

QTEST_MAIN(TestKeyboardWindow)
#include "tst_keyboard_window.moc"
