/*
 * Runs HealthKitManager against two stores: NoHealthStore, with which requests end without any
 * callback, and a scripted one that grants and saves at once. Each test waits for Initialize
 * first, after which the manager is the shared Instance.
 */
#include "session/HealthKitManager.h"

#include "platform/system/NoHealthStore.h"

#include <QPointer>
#include <QtTest>

using dz::HealthKitManager;

namespace {
// A health store that has one: it answers from a script.
class ScriptedHealthStore : public dz::IHealthStore {
public:
    int MindfulSessionStatus() const override { return status; }
    // Answers before returning, so the tests need not wait. The status changes before the callback
    // runs, so a callback that reads it already sees the grant.
    void RequestMindfulSessionAuthorization(std::function<void(bool)> done) override
    {
        status = SharingAuthorized;
        done(true);
    }
    void SaveMindfulSession(const QDateTime &start, const QDateTime &end,
                            std::function<void(bool, Error)> done) override
    {
        saved.append({start, end});
        done(true, {});
    }
    int status = NotDetermined;
    QList<QPair<QDateTime, QDateTime>> saved;
};
} // namespace

class TestHealthKit : public QObject {
    Q_OBJECT
private slots:
    void withoutAHealthStoreNothingHappens()
    {
        dz::NoHealthStore store;
        HealthKitManager manager(&store);
        QVERIFY(QCoro::waitFor(manager.Initialize()));
        QCOMPARE(HealthKitManager::Instance, &manager);
        QCOMPARE(manager.Status(), 0);
        // Shared by both callbacks: neither the request nor the write may report back, not even
        // with a failure.
        bool called = false;
        manager.EnableHealthKit([&](bool) { called = true; });
        manager.WriteMindfulTime(QDateTime::currentDateTime().addSecs(-600), QDateTime::currentDateTime(),
                                 [&](bool, dz::IHealthStore::Error) { called = true; });
        // Gives a callback that was queued rather than called directly the chance to show up.
        QCoreApplication::processEvents();
        QVERIFY(!called);
        QCOMPARE(manager.Status(), 0);
    }

    void aStoreThatHasOneAnswersThroughTheSameCalls()
    {
        ScriptedHealthStore store;
        HealthKitManager manager(&store);
        QVERIFY(QCoro::waitFor(manager.Initialize()));
        std::optional<bool> enabled;
        manager.EnableHealthKit([&](bool ok) { enabled = ok; });
        QCOMPARE(enabled, std::optional<bool>(true));
        // The manager passes on the store's own status, here SharingAuthorized.
        QCOMPARE(manager.Status(), 2);
        const QDateTime end = QDateTime::currentDateTime(), start = end.addSecs(-300);
        manager.WriteMindfulTime(start, end, [](bool, dz::IHealthStore::Error) {});
        QCOMPARE(store.saved.size(), 1);
        QCOMPARE(store.saved[0].first, start);
    }

    void aSecondManagerReplacesTheFirst()
    {
        dz::NoHealthStore store;
        // Made with new because initializing the second manager deletes the first; the QPointer
        // turns null when that happens. The second can live on the stack, as nothing replaces it.
        QPointer<HealthKitManager> first = new HealthKitManager(&store);
        QVERIFY(QCoro::waitFor(first->Initialize()));
        HealthKitManager second(&store);
        QVERIFY(QCoro::waitFor(second.Initialize()));
        QVERIFY(first.isNull());
        QCOMPARE(HealthKitManager::Instance, &second);
    }
};

QTEST_GUILESS_MAIN(TestHealthKit)
#include "tst_healthkit.moc"
