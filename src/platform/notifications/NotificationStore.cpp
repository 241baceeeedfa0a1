/*
 * Keeps the pending notifications in a JSON file and works out which are due, which were missed
 * and when the next delivery run is needed. Reads and changes both go through update(), which
 * takes the lock, loads the list, hands it to a function and saves it if that function or the load
 * altered it. A delivery run calls claimDue() to mark due entries with its process id, then
 * shown() for a show that was accepted or unclaim() to put it back. Both find their entry again by
 * id and claimed moment, so a mark for another moment is left alone.
 */
#include "platform/notifications/NotificationStore.h"
#include "platform/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace dz {

namespace {

using nlohmann::json;

constexpr std::chrono::milliseconds LOCK_WAIT{10000};

// Whether the process that took on a show still runs (and so may still show it).
bool ownerAlive(qint64 pid)
{
    // The id comes from the file. For kill(), zero and negative ids address process groups, and a
    // number too large for pid_t would be cut down to some other id, so such an owner counts as
    // ended.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    if (pid == qint64(::getpid()))
        return true;
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means it exists
    // but belongs to another user, so it still counts as running.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

QString text(const json &value)
{
    // get_ref throws if the value is not a string, so callers check is_string() first.
    const auto &s = value.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Title, repeat and showing are written only when set; fromJson() reads their absence as no title,
// a one-off and no mark.
json toJson(const QList<NotificationStore::Entry> &entries)
{
    json list = json::array();
    for (const auto &e : entries) {
        json item = {{"id", utf8(e.id)}, {"body", utf8(e.body)}, {"due", e.dueUtc}};
        if (e.title)
            item["title"] = utf8(*e.title);
        if (e.daily) {
            item["repeat"] = "daily";
            item["localTime"] = utf8(e.localTime.toString(QStringLiteral("HH:mm:ss")));
        }
        if (e.claim)
            item["showing"] = {{"due", e.claim->dueUtc}, {"owner", e.claim->owner}, {"attempts", e.claim->attempts}};
        list.push_back(std::move(item));
    }
    return {{"version", 1}, {"notifications", std::move(list)}};
}

// None when the document is not a store this version understands.
std::optional<QList<NotificationStore::Entry>> fromJson(const json &doc)
{
    // A single unreadable entry rejects the whole document, and load() then moves the file aside
    // instead of going on with part of the list.
    if (!doc.is_object() || !doc.contains("notifications") || !doc["notifications"].is_array())
        return std::nullopt;
    QList<NotificationStore::Entry> entries;
    for (const json &item : doc["notifications"]) {
        // Each contains() has to come before the matching [], because looking up a missing key in
        // a const json object is undefined behaviour.
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string() || !item.contains("due") ||
            !item["due"].is_number_integer() || !item.contains("body") || !item["body"].is_string())
            return std::nullopt;
        NotificationStore::Entry e;
        e.id = text(item["id"]);
        e.body = text(item["body"]);
        e.dueUtc = item["due"].get<qint64>();
        if (item.contains("title") && item["title"].is_string())
            e.title = text(item["title"]);
        if (item.contains("repeat")) {
            // An unknown repeat value is refused, since ignoring it would turn a repeating
            // notification into a one-off.
            if (item["repeat"] != "daily" || !item.contains("localTime") || !item["localTime"].is_string())
                return std::nullopt;
            e.daily = true;
            e.localTime = QTime::fromString(text(item["localTime"]), QStringLiteral("HH:mm:ss"));
            if (!e.localTime.isValid())
                return std::nullopt;
        }
        // A mark that cannot be read is no mark: the notification is simply due.
        if (item.contains("showing") && item["showing"].is_object()) {
            const json &c = item["showing"];
            const auto integer = [&](const char *key) { return c.contains(key) && c[key].is_number_integer(); };
            if (integer("due") && integer("owner") && integer("attempts")) {
                NotificationStore::ShowClaim claim;
                claim.dueUtc = c["due"].get<qint64>();
                claim.owner = c["owner"].get<qint64>();
                // The count is brought into 1 to 1000 before it is narrowed to int: 0 becomes 1,
                // and 5000 becomes 1000, which is still past CLAIM_ATTEMPTS.
                claim.attempts = int(std::clamp<qint64>(c["attempts"].get<qint64>(), 1, 1000));
                e.claim = claim;
            }
        }
        entries.append(std::move(e));
    }
    return entries;
}

} // namespace

// The lock path is built from m_directory, so that member must stay declared before m_lock; the
// parameter has already been moved from by then.
NotificationStore::NotificationStore(QString directory)
    : m_directory(std::move(directory)), m_lock(m_directory + QLatin1Char('/') + LOCK_NAME)
{ }

bool NotificationStore::usableMoment(qint64 secondsSince1970)
{
    return secondsSince1970 >= -MOMENT_LIMIT_SECONDS && secondsSince1970 <= MOMENT_LIMIT_SECONDS;
}

QString NotificationStore::filePath() const
{
    return m_directory + QLatin1Char('/') + FILE_NAME;
}

// Runs under the lock taken by update(). A missing file is an empty list, and so is a malformed
// one once it is moved aside. A file that cannot be opened gives none, which stops update() before
// it writes over contents it never saw.
std::optional<QList<NotificationStore::Entry>> NotificationStore::load()
{
    QFile file(filePath());
    if (!file.exists())
        return QList<Entry>{};
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcPlatform).noquote() << "[Notifications] cannot read" << file.fileName() << file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // The last argument turns exceptions off, so bad input, an empty file included, comes back as
    // a discarded value.
    const json doc = json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (doc.is_discarded()) {
        moveAside(QStringLiteral("is not JSON"));
        return QList<Entry>{};
    }
    auto entries = fromJson(doc);
    if (!entries) {
        moveAside(QStringLiteral("is not a list of pending notifications"));
        return QList<Entry>{};
    }
    // An entry goes if either its own moment or the one in its mark is out of range. The flag
    // makes update() save even when the caller's function changed nothing.
    m_droppedOnLoad = entries->removeIf([](const Entry &e) {
        if (usableMoment(e.dueUtc) && (!e.claim || usableMoment(e.claim->dueUtc)))
            return false;
        qCCritical(lcPlatform).noquote() << "[Notifications] dropped" << e.id << "- its due moment"
                                         << (e.claim && usableMoment(e.dueUtc) ? e.claim->dueUtc : e.dueUtc)
                                         << "is not a usable time";
        return true;
    }) > 0;
    return entries;
}

void NotificationStore::moveAside(const QString &why)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = filePath() + QStringLiteral(".bad-") + stamp;
    // rename() replaces an existing target, so a free name is looked for first: a second bad file
    // within the same second ends in -1, a third in -2.
    for (int n = 1; QFile::exists(aside); ++n)
        aside = filePath() + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    qCCritical(lcPlatform).noquote()
        << QStringLiteral("[Notifications] %1 %2; it is moved aside to %3 and the service starts from an empty list")
               .arg(filePath(), why, aside);
    if (std::rename(QFile::encodeName(filePath()).constData(), QFile::encodeName(aside).constData()) != 0)
        qCCritical(lcPlatform).noquote() << "[Notifications] the store could not be moved aside";
}

bool NotificationStore::save(const QList<Entry> &entries)
{
    QDir().mkpath(m_directory);
    const std::string bytes = toJson(entries).dump(1);
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed or
    // interrupted write leaves the previous list intact.
    QSaveFile out(filePath());
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) ||
        !out.commit()) {
        qCCritical(lcPlatform).noquote() << "[Notifications] cannot write" << filePath() << out.errorString();
        out.cancelWriting();
        return false;
    }
    return true;
}

bool NotificationStore::update(const std::function<bool(QList<Entry> &)> &change)
{
    // The lock file lies in this directory, so the directory is created before the lock is tried.
    QDir().mkpath(m_directory);
    if (!m_lock.tryLock(LOCK_WAIT)) {
        qCCritical(lcPlatform).noquote() << "[Notifications] the store is locked by another process";
        return false;
    }
    // Releases the lock on every way out, also when `change` throws, and only after save() has
    // finished.
    struct Unlock {
        DataFileLock &lock;
        ~Unlock() { lock.unlock(); }
    } unlock{m_lock};
    // load() sets this only when it gets as far as filtering, so a value left from an earlier call
    // would force a needless write.
    m_droppedOnLoad = false;
    auto entries = load();
    if (!entries)
        return false;
    // `change` runs in any case; the write is skipped only if it reports no change and the load
    // dropped nothing.
    if (!change(*entries) && !m_droppedOnLoad)
        return true;
    return save(*entries);
}

std::optional<QList<NotificationStore::Entry>> NotificationStore::read()
{
    std::optional<QList<Entry>> out;
    // Returning false asks for no write, yet entries dropped by the load are still written out, so
    // a read can also fail on saving.
    if (!update([&](QList<Entry> &entries) {
            out = entries;
            return false;
        }))
        return std::nullopt;
    return out;
}

// Works on calendar dates rather than adding 24 hours, so the wall-clock time holds when the
// clocks change. With `due` on the 1st at 09:00 and `after` on the 10th at 12:00, the walk starts
// from the 9th, passes over the 10th at 09:00 and returns the 11th at 09:00.
qint64 NotificationStore::nextDaily(qint64 due, QTime localTime, const QTimeZone &zone, qint64 after)
{
    QDate date = QDateTime::fromSecsSinceEpoch(due, zone).date();
    // Start the day before `after`: a long time off costs no long walk, and the
    // loop below ends within a few days.
    const QDate afterDate = QDateTime::fromSecsSinceEpoch(after, zone).date();
    if (afterDate.addDays(-1) > date)
        date = afterDate.addDays(-1);
    for (;;) {
        date = date.addDays(1);
        const qint64 next = QDateTime(date, localTime, zone).toSecsSinceEpoch();
        if (next > after)
            return next;
    }
}

qint64 NotificationStore::latestDaily(qint64 due, QTime localTime, const QTimeZone &zone, qint64 now)
{
    if (due >= now)
        return due;
    const QDate dueDate = QDateTime::fromSecsSinceEpoch(due, zone).date();
    const QDate today = QDateTime::fromSecsSinceEpoch(now, zone).date();
    qint64 latest = due;
    // Only the last few days can hold the answer, so the walk starts at most two days before
    // today. With `due` on the 1st at 09:00 and now the 10th at 08:00, it tries the 8th, 9th and
    // 10th and returns the 9th at 09:00.
    for (QDate date = std::max(dueDate, today.addDays(-3)).addDays(1); date <= today; date = date.addDays(1)) {
        const qint64 moment = QDateTime(date, localTime, zone).toSecsSinceEpoch();
        if (moment <= now && moment > latest)
            latest = moment;
    }
    return latest;
}

// Entries without a mark count with their due moment. While the owner of a mark runs, the entry
// needs attention only once claimDue() would call it missed; that test is strict, hence the extra
// second. If the owner has ended, the claimed moment itself counts, so the show is picked up at
// once.
std::optional<qint64> NotificationStore::nextDue(const QList<Entry> &entries)
{
    std::optional<qint64> soonest;
    const auto consider = [&](qint64 moment) {
        if (!soonest || moment < *soonest)
            soonest = moment;
    };
    for (const auto &e : entries) {
        if (!e.claim) {
            consider(e.dueUtc);
            continue;
        }
        // A show under way is finished by its own run; if that run ends without
        // finishing it, what is left is taken on again at once.
        if (ownerAlive(e.claim->owner))
            consider(e.claim->dueUtc + MISSED_LIMIT_SECONDS + 1);
        else
            consider(e.claim->dueUtc);
        // claimDue() has already moved a marked daily entry on, so its next moment counts besides
        // the mark.
        if (e.daily)
            consider(e.dueUtc);
    }
    return soonest;
}

std::optional<NotificationStore::Claim> NotificationStore::claimDue(qint64 now, const QTimeZone &zone, qint64 owner)
{
    Claim claim;
    // Strictly more than the limit: 43200 seconds late is still shown, 43201 is not.
    const auto missed = [now](qint64 due) { return due < now - MISSED_LIMIT_SECONDS; };
    const auto drop = [&](const Entry &e, const char *why) {
        ++claim.dropped;
        qCInfo(lcPlatform).noquote() << "[Notifications] dropped" << e.id << why;
    };
    const bool ok = update([&](QList<Entry> &entries) {
        bool changed = false;
        QList<Entry> kept;
        // `e` is a copy that may be altered; an entry not appended to `kept` leaves the store.
        for (Entry e : std::as_const(entries)) {
            if (e.claim) {
                if (ownerAlive(e.claim->owner) && !missed(e.claim->dueUtc)) {
                    kept.append(e); // another run is showing it
                    continue;
                }
                changed = true;
                // A mark starts at 1 attempt. If that run ends, the next one takes the show on
                // with 2; if that one ends too, 2 reaches CLAIM_ATTEMPTS and the show is dropped.
                if (missed(e.claim->dueUtc) || e.claim->attempts >= CLAIM_ATTEMPTS) {
                    drop(e,
                         missed(e.claim->dueUtc) ? "missed by more than 12 hours"
                                                 : "- the runs that took it on ended before showing it");
                    // A one-off goes altogether, while a daily entry loses only its mark and goes
                    // on to the ordinary due check below with its next moment.
                    e.claim.reset();
                    if (!e.daily)
                        continue;
                } else {
                    // Its run ended before the notification service took it: once more.
                    e.claim->owner = owner;
                    ++e.claim->attempts;
                    // The copy for the caller carries the claimed moment, since a daily entry's
                    // own dueUtc is already the following one. shown() and unclaim() match on that
                    // value.
                    Entry show = e;
                    show.dueUtc = e.claim->dueUtc;
                    claim.show.append(show);
                    kept.append(e);
                    continue;
                }
            }
            if (e.dueUtc > now) {
                kept.append(e);
                continue;
            }
            changed = true;
            // The latest moment that has passed decides whether it is shown.
            const qint64 latest = e.daily ? latestDaily(e.dueUtc, e.localTime, zone, now) : e.dueUtc;
            // Several passed moments collapse into one. For a daily 09:00 after days off, a run at
            // 10:00 shows today's; a run at 08:00 finds yesterday's 23 hours old, drops it and
            // sets today's 09:00 as next.
            if (e.daily)
                e.dueUtc = nextDaily(latest, e.localTime, zone, now);
            if (missed(latest)) {
                drop(e, "missed by more than 12 hours");
                if (e.daily)
                    kept.append(e);
                continue;
            }
            e.claim = ShowClaim{latest, owner, 1};
            Entry show = e;
            show.dueUtc = latest;
            claim.show.append(show);
            kept.append(e);
        }
        entries = std::move(kept);
        return changed;
    });
    // The marks did not reach the file, so the collected shows are withheld; another run could
    // take on the same ones.
    if (!ok)
        return std::nullopt;
    return claim;
}

bool NotificationStore::shown(const Entry &claimed)
{
    return update([&](QList<Entry> &entries) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) {
            return e.id == claimed.id && e.claim && e.claim->dueUtc == claimed.dueUtc;
        });
        if (it == entries.end())
            return false; // cancelled meanwhile
        // The next moment was stored when the show was claimed, so clearing the mark is enough
        // here.
        if (it->daily)
            it->claim.reset();
        else
            entries.erase(it);
        return true;
    });
}

// Takes the entries as claimDue() returned them, with dueUtc set to the claimed moment. A one-off
// never had its due moment moved, so losing the mark makes it due again.
bool NotificationStore::unclaim(const QList<Entry> &claimed, qint64 now, const QTimeZone &zone)
{
    return update([&](QList<Entry> &entries) {
        bool changed = false;
        for (const Entry &c : claimed) {
            auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) {
                return e.id == c.id && e.claim && e.claim->dueUtc == c.dueUtc;
            });
            if (it == entries.end())
                continue;
            changed = true;
            it->claim.reset();
            // Recomputes the moment claimDue() would have stored. If today's 09:00 was claimed and
            // the entry still says tomorrow 09:00, it goes back to today's; any other value means
            // it was changed meanwhile and stays.
            if (it->daily && it->localTime == c.localTime && it->dueUtc == nextDaily(c.dueUtc, c.localTime, zone, now))
                it->dueUtc = c.dueUtc;
        }
        return changed;
    });
}

} // namespace dz
