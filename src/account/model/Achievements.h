#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <nlohmann/json.hpp>

namespace dz {

// The meditation statistics of this device; never sent to the server.
struct Achievements {
    qint32 LastDayStreak = 0;
    qint32 NewDayStreak = 0;
    qint32 LastLongestStreak = 0;
    qint32 NewLongestStreak = 0;
    qint32 LastSessions = 0;
    qint32 NewSessions = 0;
    qint64 LastMindfulMinutes = 0;
    qint64 NewMindfulMinutes = 0;
    qint64 LastSessionTimestamp = 0; // UTC seconds since 1970-01-01

    static Achievements fromJson(const nlohmann::json &object);
    // The stored form keeps the field order, so it is an ordered tree.
    nlohmann::ordered_json toJson() const;
    // One JSON object without white space, keys in field order, every value an integer.
    QByteArray toCompactJson() const;

    bool operator==(const Achievements &) const = default;
};

} // namespace dz
