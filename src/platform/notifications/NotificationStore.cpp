#include "NotificationStore.h"
#include "platform/PlatformLog.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace dz {

namespace {

using nlohmann::json;

constexpr int LOCK_WAIT_MS = 10000;

std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

QString text(const json &value)
{
    const auto &s = value.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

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
        list.push_back(std::move(item));
    }
    return {{"version", 1}, {"notifications", std::move(list)}};
}

// None when the document is not a store this version understands.
std::optional<QList<NotificationStore::Entry>> fromJson(const json &doc)
{
    if (!doc.is_object() || !doc.contains("notifications") || !doc["notifications"].is_array())
        return std::nullopt;
    QList<NotificationStore::Entry> entries;
    for (const json &item : doc["notifications"]) {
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
            if (item["repeat"] != "daily" || !item.contains("localTime") || !item["localTime"].is_string())
                return std::nullopt;
            e.daily = true;
            e.localTime = QTime::fromString(text(item["localTime"]), QStringLiteral("HH:mm:ss"));
            if (!e.localTime.isValid())
                return std::nullopt;
        }
        entries.append(std::move(e));
    }
    return entries;
}

} // namespace

NotificationStore::NotificationStore(QString directory) : m_directory(std::move(directory)) {}

QString NotificationStore::filePath() const
{
    return m_directory + QLatin1Char('/') + FILE_NAME;
}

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
    return entries;
}

void NotificationStore::moveAside(const QString &why)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = filePath() + QStringLiteral(".bad-") + stamp;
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
    QDir().mkpath(m_directory);
    QLockFile lock(m_directory + QLatin1Char('/') + LOCK_NAME);
    if (!lock.tryLock(LOCK_WAIT_MS)) {
        qCCritical(lcPlatform).noquote() << "[Notifications] the store is locked by another process";
        return false;
    }
    auto entries = load();
    if (!entries)
        return false;
    if (!change(*entries))
        return true;
    return save(*entries);
}

std::optional<QList<NotificationStore::Entry>> NotificationStore::read()
{
    std::optional<QList<Entry>> out;
    if (!update([&](QList<Entry> &entries) {
            out = entries;
            return false;
        }))
        return std::nullopt;
    return out;
}

qint64 NotificationStore::nextDaily(qint64 due, QTime localTime, const QTimeZone &zone, qint64 after)
{
    QDate date = QDateTime::fromSecsSinceEpoch(due, zone).date();
    // Jump close to `after` first so that a long time off costs no long walk.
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

std::optional<qint64> NotificationStore::nextDue(const QList<Entry> &entries)
{
    std::optional<qint64> soonest;
    for (const auto &e : entries)
        if (!soonest || e.dueUtc < *soonest)
            soonest = e.dueUtc;
    return soonest;
}

std::optional<NotificationStore::Claim> NotificationStore::claimDue(qint64 now, const QTimeZone &zone)
{
    Claim claim;
    const bool ok = update([&](QList<Entry> &entries) {
        QList<Entry> kept;
        for (Entry &e : entries) {
            if (e.dueUtc > now) {
                kept.append(e);
                continue;
            }
            Entry shown = e;
            if (e.daily) {
                // The latest moment that has passed decides whether it is shown.
                qint64 latest = e.dueUtc;
                for (qint64 next = nextDaily(latest, e.localTime, zone, latest); next <= now;
                     next = nextDaily(next, e.localTime, zone, next))
                    latest = next;
                shown.dueUtc = latest;
                e.dueUtc = nextDaily(latest, e.localTime, zone, now);
                kept.append(e);
            }
            if (now - shown.dueUtc > MISSED_LIMIT_SECONDS) {
                ++claim.dropped;
                qCInfo(lcPlatform).noquote() << "[Notifications] dropped" << shown.id << "missed by more than 12 hours";
            } else {
                claim.show.append(shown);
            }
        }
        const bool changed = kept.size() != entries.size() || !claim.show.isEmpty() || claim.dropped > 0;
        entries = std::move(kept);
        return changed;
    });
    if (!ok)
        return std::nullopt;
    return claim;
}

bool NotificationStore::unclaim(const QList<Entry> &claimed, qint64 now, const QTimeZone &zone)
{
    return update([&](QList<Entry> &entries) {
        for (const Entry &c : claimed) {
            auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) { return e.id == c.id; });
            if (!c.daily) {
                if (it == entries.end())
                    entries.append(c);
            } else if (it != entries.end() && it->daily && it->localTime == c.localTime &&
                       it->dueUtc == nextDaily(c.dueUtc, c.localTime, zone, now)) {
                it->dueUtc = c.dueUtc;
            }
        }
        return true;
    });
}

} // namespace dz
