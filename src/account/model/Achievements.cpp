/*
 * Converts the device's statistics between the Achievements struct and JSON, one key for each
 * field under the field's own name. Reading and writing spell the keys separately, so a key
 * renamed in fromJson must be renamed in toJson too, or the stored value no longer finds its
 * field.
 */
#include "Achievements.h"

#include "protocol/JsonRead.h"

namespace dz {

Achievements Achievements::fromJson(const nlohmann::json &object)
{
    Achievements a;
    jsonread::read(object, "LastDayStreak", a.LastDayStreak);
    jsonread::read(object, "NewDayStreak", a.NewDayStreak);
    jsonread::read(object, "LastLongestStreak", a.LastLongestStreak);
    jsonread::read(object, "NewLongestStreak", a.NewLongestStreak);
    jsonread::read(object, "LastSessions", a.LastSessions);
    jsonread::read(object, "NewSessions", a.NewSessions);
    jsonread::read(object, "LastMindfulMinutes", a.LastMindfulMinutes);
    jsonread::read(object, "NewMindfulMinutes", a.NewMindfulMinutes);
    jsonread::read(object, "LastSessionTimestamp", a.LastSessionTimestamp);
    return a;
}

nlohmann::ordered_json Achievements::toJson() const
{
    // ordered_json keeps the order of insertion, so the assignments below fix the key order of the
    // stored text; moving one changes it.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["LastDayStreak"] = LastDayStreak;
    out["NewDayStreak"] = NewDayStreak;
    out["LastLongestStreak"] = LastLongestStreak;
    out["NewLongestStreak"] = NewLongestStreak;
    out["LastSessions"] = LastSessions;
    out["NewSessions"] = NewSessions;
    out["LastMindfulMinutes"] = LastMindfulMinutes;
    out["NewMindfulMinutes"] = NewMindfulMinutes;
    out["LastSessionTimestamp"] = LastSessionTimestamp;
    return out;
}

QByteArray Achievements::toCompactJson() const
{
    return QByteArray::fromStdString(toJson().dump());
}

} // namespace dz
