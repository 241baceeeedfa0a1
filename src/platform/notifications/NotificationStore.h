#pragma once
#include "platform/ILocalNotifications.h"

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

    struct Entry {
        QString id;
        std::optional<QString> title;
        QString body;
        qint64 dueUtc = 0; // seconds since 1970
        bool daily = false;
        QTime localTime; // daily only
    };

    // What a delivery run took from the store.
    struct Claim {
        QList<Entry> show;    // as they were before the claim (their due moment)
        int dropped = 0;      // missed by more than the limit
    };

    explicit NotificationStore(QString directory);

    QString filePath() const;

    // Runs `change` on the current list under the lock; writes the list back when
    // it returns true. False when the lock, the read or the write failed.
    bool update(const std::function<bool(QList<Entry> &)> &change);
    std::optional<QList<Entry>> read();

    // Takes every notification due at `now`: a one-off leaves the store, a daily
    // one moves on to its next moment after now. Those missed by more than the
    // limit are dropped (a daily one just moves on). None when the store failed.
    std::optional<Claim> claimDue(qint64 now, const QTimeZone &zone);
    // Puts back what a claim took when it could not be shown: a one-off returns,
    // a daily one gets its old moment back unless it was changed meanwhile.
    bool unclaim(const QList<Entry> &claimed, qint64 now, const QTimeZone &zone);

    // The next moment of a daily notification strictly after `after`: the same
    // local wall-clock time on a later calendar day in `zone`.
    static qint64 nextDaily(qint64 due, QTime localTime, const QTimeZone &zone, qint64 after);
    // Soonest due moment, if any.
    static std::optional<qint64> nextDue(const QList<Entry> &entries);

private:
    std::optional<QList<Entry>> load();
    bool save(const QList<Entry> &entries);
    void moveAside(const QString &why);

    QString m_directory;
};

} // namespace dz
