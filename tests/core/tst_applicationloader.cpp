/*
 * Drives ApplicationLoader through start-up with scripted managers in virtual time, and checks
 * what it creates, what it logs and when it raises OnLoaded. The fixture sets up a manual
 * FrameLoop and a log capture around each test. Templates made by scripted() note their managers
 * in a shared list, so a test can start the loader, advance the loop past chosen durations and
 * compare the lists. Further tests cover work passed to Start, the audio reset done on
 * construction and the replacement of one loader by another.
 */
#include "core/ApplicationLoader.h"
#include "core/FrameLoop.h"
#include "core/IManager.h"
#include "core/Waits.h"
#include "platform/system/IAudioSystem.h"

#include <QSignalSpy>
#include <QTest>

using namespace dz;

namespace {
// A message handler is a plain function with no state of its own, so the list it writes to has to
// be reachable from here. It is null outside a running test.
QStringList *g_log = nullptr;

// Keeps one logging category only, so that messages from Qt or other modules cannot upset the
// exact comparisons. Critical messages get the prefix "E ", all other types "I ".
void captureLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    if (g_log && ctx.category && QByteArray(ctx.category) == "duzuzuda.core")
        g_log->append((type == QtCriticalMsg ? QStringLiteral("E ") : QStringLiteral("I ")) + msg);
}

struct RecordingAudio : IAudioSystem {
    // Starts at 48000 so that the change to 44100 shows, with the other four values there to prove
    // they are carried over.
    AudioConfiguration current{48000, 6, 512, 64, 256};
    QList<AudioConfiguration> resets;
    AudioConfiguration configuration() const override { return current; }
    bool reset(const AudioConfiguration &c) override
    {
        resets.append(c);
        current = c;
        return false; // ignored by start-up
    }
};

// A manager whose outcome the test chooses: a value after some virtual seconds,
// a failure after some seconds, a failure thrown from Initialize itself, or an
// operation that has already failed when Initialize returns it.
class ScriptedManager : public QObject, public IManager {
    Q_OBJECT
public:
    enum class Outcome { Yield, FailLater, ThrowAtOnce, AlreadyFailed };
    ScriptedManager(Outcome outcome, bool value, double seconds, QStringList *created, QString name)
        : m_outcome(outcome), m_value(value), m_seconds(seconds)
    {
        created->append(name);
    }
    // This is no coroutine itself, as it neither awaits nor co_returns. The exception of
    // ThrowAtOnce therefore leaves the call directly, before there is a task to await.
    QCoro::Task<bool> Initialize() override
    {
        if (m_outcome == Outcome::ThrowAtOnce)
            throw std::runtime_error("manager could not start");
        if (m_outcome == Outcome::AlreadyFailed)
            return failAtOnce();
        return run();
    }

private:
    static QCoro::Task<bool> failAtOnce()
    {
        throw std::runtime_error("operation failed before it was returned");
        // Never reached, but the co_return makes this function a coroutine. Its exception is then
        // stored in the returned task and comes out when that is awaited, unlike the one thrown by
        // Initialize.
        co_return false;
    }

    QCoro::Task<bool> run()
    {
        // The manager is the context of its own wait, so destroying it during the wait ends the
        // sequence before the members below are read.
        co_await waitSeconds(this, m_seconds, FrameLoop::current());
        if (m_outcome == Outcome::FailLater)
            throw std::runtime_error("manager failed later");
        co_return m_value;
    }
    Outcome m_outcome;
    bool m_value;
    double m_seconds;
};

using Outcome = ScriptedManager::Outcome;
} // namespace

class TestApplicationLoader : public QObject {
    Q_OBJECT

    QStringList log;
    // Filled by the ScriptedManager constructor, so it shows which factories ran and in what
    // order, even if Initialize failed afterwards.
    QStringList created;
    std::unique_ptr<FrameLoop> loop;

    // Nothing is created here: the factory runs when the loader calls it. It captures its settings
    // by value but reaches the list through this, so the fixture must outlive the loader.
    ManagerTemplate scripted(const QString &name, Outcome o, bool value = true, double seconds = 0.5)
    {
        return {name, [=, this]() -> QObject * { return new ScriptedManager(o, value, seconds, &created, name); }};
    }

private slots:
    void init()
    {
        log.clear();
        created.clear();
        // The loop has to exist before a loader starts, since the waits of the managers look up
        // FrameLoop::current().
        loop = std::make_unique<FrameLoop>(FrameLoop::Mode::Manual);
        g_log = &log;
        qInstallMessageHandler(captureLog);
    }
    void cleanup()
    {
        // The handler is removed before its list is let go, and the loop goes last.
        qInstallMessageHandler(nullptr);
        g_log = nullptr;
        loop.reset();
    }

    void namesObjectsAndCompletes()
    {
        // The middle template has a name but no factory. It still gets a child object and a log
        // line, but gives the loader nothing to wait for.
        ApplicationLoader loader(nullptr,
                                 {scripted("DataManager", Outcome::Yield),
                                  {"Plain", nullptr},
                                  scripted("Refuser", Outcome::Yield, false, 1.0)});
        QSignalSpy loaded(&loader, &ApplicationLoader::OnLoaded);
        loader.Start();
        QCOMPARE(created, (QStringList{"DataManager", "Refuser"}));
        QStringList names;
        for (QObject *child : loader.children())
            names << child->objectName();
        QCOMPARE(names, (QStringList{"__DataManager__", "__Plain__", "__Refuser__"}));
        QCOMPARE(loaded.count(), 0);
        // At 0.9 DataManager (0.5) has finished and Refuser (1.0) has not. The next step reaches
        // 1.1 and completes both.
        loop->advance(0.9);
        QCOMPARE(loaded.count(), 0);
        loop->advance(0.2);
        QCOMPARE(loaded.count(), 1); // a manager that yields false does not change start-up
        QCOMPARE(loaded.first().at(0).value<ApplicationLoader *>(), &loader);
        QCOMPARE(log,
                 (QStringList{"I [GameInit] Initializing DataManager", "I [GameInit] Initializing Plain",
                              "I [GameInit] Initializing Refuser", "I [GameInit] Initialization Complete"}));
        loop->advance(5.0);
        QCOMPARE(loaded.count(), 1);
    }

    void emptyListCompletesAtOnce()
    {
        ApplicationLoader loader(nullptr, {});
        QSignalSpy loaded(&loader, &ApplicationLoader::OnLoaded);
        loader.Start();
        // No time has been advanced, so the signal must have come from within Start.
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(log, QStringList{"I [GameInit] Initialization Complete"});
    }

    void templateWithoutManagerCountsAsDone()
    {
        ApplicationLoader loader(nullptr, {{"Splash", nullptr}});
        QSignalSpy loaded(&loader, &ApplicationLoader::OnLoaded);
        loader.Start();
        QCOMPARE(loaded.count(), 1);
    }

    void failures_data()
    {
        // per template: 0 yield, 1 fail later, 2 throw at once, 3 an operation that already failed
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<QStringList>("expectCreated");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("loadedBy");
        QTest::newRow("throws at once: later managers are not created")
            << QList<int>{0, 2, 0} << QStringList{"M0", "M1"} << "manager could not start" << 0.0;
        QTest::newRow("first manager throws")
            << QList<int>{2, 0} << QStringList{"M0"} << "manager could not start" << 0.0;
        QTest::newRow("already failed: later managers are not created")
            << QList<int>{0, 3, 0} << QStringList{"M0", "M1"} << "operation failed before it was returned" << 0.0;
        // M1 fails only after its wait, so all three managers exist by then. The signal is due at
        // 0.5, while M0 and M2 would need 2.0.
        QTest::newRow("fails later while others still run")
            << QList<int>{0, 1, 0} << QStringList{"M0", "M1", "M2"} << "manager failed later" << 0.5;
    }

    void failures()
    {
        QFETCH(QList<int>, outcomes);
        QFETCH(QStringList, expectCreated);
        QFETCH(QString, error);
        QFETCH(double, loadedBy);
        std::vector<ManagerTemplate> templates;
        for (int i = 0; i < outcomes.size(); ++i) {
            // The failing one finishes first so the error comes while the others still run.
            const double seconds = outcomes[i] == 1 ? 0.5 : 2.0;
            // The numbers in the rows are cast straight to Outcome, so they depend on the order of
            // its enumerators. Reordering these would silently change what each row tests.
            templates.push_back(scripted(QStringLiteral("M%1").arg(i), Outcome(outcomes[i]), true, seconds));
        }
        ApplicationLoader loader(nullptr, std::move(templates));
        QSignalSpy loaded(&loader, &ApplicationLoader::OnLoaded);
        loader.Start();
        QCOMPARE(created, expectCreated);
        loop->advance(loadedBy);
        QCOMPARE(loaded.count(), 1);
        // Goes well past the 2.0 seconds of the managers still running, whose late success must
        // not count as a second completion.
        loop->advance(5.0);
        QCOMPARE(loaded.count(), 1); // never raised a second time, not even by "Complete"
        QCOMPARE(log.filter("Initialization Complete").size(), 0);
        const int errorAt = log.indexOf("E [GameInit] Initialization Error");
        QVERIFY(errorAt >= 0);
        QCOMPARE(log.value(errorAt + 1), "E " + error); // the error object itself is logged
    }

    void workAlongsideDoesNotHoldTheManagers_data()
    {
        // The credential backend chosen at start: a keyring that owns its bus name but never
        // answers (its three-second limit), none at all (decided at once), a working one.
        QTest::addColumn<double>("workSeconds");
        QTest::addColumn<double>("loadedAt");
        // The expected time is the longer of the work and the 0.5 of DataManager: 3.0 against 0.5
        // gives 3.0, while 0.2 against 0.5 gives 0.5.
        QTest::addRow("keyring that never answers") << 3.0 << 3.0;
        QTest::addRow("no keyring") << 0.0 << 0.5;
        QTest::addRow("working keyring") << 0.2 << 0.5;
    }

    void workAlongsideDoesNotHoldTheManagers()
    {
        QFETCH(double, workSeconds);
        QFETCH(double, loadedAt);
        QObject context;
        bool workDone = false;
        // With zero seconds this never suspends, so the flag is already set when the task is
        // passed to Start. The values come in as parameters because a coroutine copies those into
        // its frame, but not the captures of a lambda.
        auto work = [](QObject *ctx, double seconds, bool *done) -> QCoro::Task<> {
            if (seconds > 0)
                co_await waitSeconds(ctx, seconds, FrameLoop::current());
            *done = true;
        };
        // The splash's manager yields at once, the catalogue after half a second.
        ApplicationLoader loader(nullptr,
                                 {scripted("UserInterfaceManager", Outcome::Yield, true, 0.0),
                                  scripted("DataManager", Outcome::Yield, true, 0.5)});
        QSignalSpy loaded(&loader, &ApplicationLoader::OnLoaded);
        loader.Start(work(&context, workSeconds, &workDone));
        // Every manager is made and started in the same turn, before the work is done.
        QCOMPARE(created, (QStringList{"UserInterfaceManager", "DataManager"}));
        QCOMPARE(workDone, workSeconds == 0.0);
        QCOMPARE(loop->realtime(), 0.0);
        // OnLoaded waits for the work as for a manager.
        loop->advance(loadedAt - 0.05);
        QCOMPARE(loaded.count(), 0);
        loop->advance(0.1);
        QVERIFY(workDone);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(log.last(), "I [GameInit] Initialization Complete");
    }

    void failingWorkAlongsideCountsAsAFailure()
    {
        auto work = []() -> QCoro::Task<> {
            throw std::runtime_error("no backend");
            // Never reached, but needed to make the lambda a coroutine. Calling work() then
            // returns a failed task instead of throwing in the test.
            co_return;
        };
        ApplicationLoader loader(nullptr, {scripted("M0", Outcome::Yield, true, 1.0)});
        QSignalSpy loaded(&loader, &ApplicationLoader::OnLoaded);
        loader.Start(work());
        QCOMPARE(created, QStringList{"M0"}); // the managers are still made
        loop->advance(2.0);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(loader.hasFailed());
        QCOMPARE(log.mid(log.size() - 2), (QStringList{"E [GameInit] Initialization Error", "E no backend"}));
    }

    void audioOutputSetTo44100KeepingTheRest()
    {
        RecordingAudio audio;
        ApplicationLoader loader(&audio, {});
        // Start has not been called, so the reset belongs to the constructor.
        QCOMPARE(audio.resets.size(), 1);
        AudioConfiguration expected{44100, 6, 512, 64, 256};
        QCOMPARE(audio.resets.first(), expected);
    }

    void newerLoaderDestroysTheOlder()
    {
        // Made with new because the next constructor deletes it; a loader on the stack would be
        // destroyed twice. The QPointer turns null when that happens.
        QPointer<ApplicationLoader> first = new ApplicationLoader(nullptr, {});
        QCOMPARE(ApplicationLoader::Instance, first.data());
        ApplicationLoader second(nullptr, {});
        QVERIFY(first.isNull());
        QCOMPARE(ApplicationLoader::Instance, &second);
    }
};

QTEST_GUILESS_MAIN(TestApplicationLoader)
#include "tst_applicationloader.moc"
