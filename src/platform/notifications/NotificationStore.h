#pragma once
#include "platform/storage/DataFileLock.h"
#include "platform/notifications/ILocalNotifications.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <optional>

namespace dz {

// The pending notifications of this device, kept in one JSON file in the data
// directory. Every change reads the file afresh, applies itself and writes the
// file whole, all under a lock file, so that the app, the command line and the
// scheduled deliverer can work on it at the same time without losing a change
// or showing a notification twice. Blocking: run it off the main loop.
class NotificationStore {
public:
    static inline const QString FILE_NAME = QStringLiteral("notifications.json");
    static inline const QString LOCK_NAME = QStringLiteral("notifications.lock");
    // A notification missed by more than this (the machine was off) is not shown.
    static constexpr qint64 MISSED_LIMIT_SECONDS = 12 * 3600;
    // Due moments further than this from 1970 (about three million years) are no
    // moments at all: such an entry is dropped when the store is read.
    static constexpr qint64 MOMENT_LIMIT_SECONDS = 100'000'000'000'000LL;
    // How often one moment of a notification is taken for showing by runs that
    // ended before the notification service had accepted it.
    static constexpr int CLAIM_ATTEMPTS = 2;

    // A show that a delivery run took on and has not finished: the notification
    // stays in the store until the notification service accepted it.
    struct ShowClaim {
        qint64 dueUtc = 0; // the moment being shown
        qint64 owner = 0; // process id of the run that shows it
        int attempts = 1; // runs that took it on so far
    };

    struct Entry {
        QString id;
        std::optional<QString> title;
        QString body;
        qint64 dueUtc = 0; // seconds since 1970
        bool daily = false;
        QTime localTime; // daily only
        std::optional<ShowClaim> claim;
    };

    // What a delivery run took from the store.
    struct Claim {
        QList<Entry> show; // due moment = the moment to show
        int dropped = 0; // missed by more than the limit
    };

    explicit NotificationStore(QString directory);

    QString filePath() const;

    // Runs `change` on the current list under the lock; writes the list back when
    // it returns true. False when the lock, the read or the write failed.
    bool update(const std::function<bool(QList<Entry> &)> &change);
    std::optional<QList<Entry>> read();

    // Takes on every notification due at `now` for the run of process `owner`: each
    // is marked as being shown (it stays in the store until shown()), and a daily
    // one moves on to its next moment after now. Those missed by more than the
    // limit are dropped (a daily one just moves on). A show taken on by a run that
    // has ended is taken on again, once, within the limit. None when the store failed.
    std::optional<Claim> claimDue(qint64 now, const QTimeZone &zone, qint64 owner);
    // The notification service accepted a claimed show: a one-off leaves the store,
    // a daily one loses its mark.
    bool shown(const Entry &claimed);
    // Puts back what a claim took when it could not be shown: a one-off is due
    // again, a daily one gets its old moment back unless it was changed meanwhile.
    bool unclaim(const QList<Entry> &claimed, qint64 now, const QTimeZone &zone);

    // The next moment of a daily notification strictly after `after`: the same
    // local wall-clock time on a later calendar day in `zone`.
    static qint64 nextDaily(qint64 due, QTime localTime, const QTimeZone &zone, qint64 after);
    // The latest moment of a daily notification due at `due` that is not after
    // `now`: `due` itself when no later one has come.
    static qint64 latestDaily(qint64 due, QTime localTime, const QTimeZone &zone, qint64 now);
    // The soonest moment at which a delivery run has something to do, if any.
    static std::optional<qint64> nextDue(const QList<Entry> &entries);
    static bool usableMoment(qint64 secondsSince1970);

private:
    std::optional<QList<Entry>> load();
    bool save(const QList<Entry> &entries);
    void moveAside(const QString &why);

    QString m_directory;
    DataFileLock m_lock;
    // Entries the last load dropped: the next write must not bring them back.
    bool m_droppedOnLoad = false;
};

} // namespace dz
