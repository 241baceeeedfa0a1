#pragma once
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

// Reading records from JSON the way every server and catalogue record is read:
// a key matches its field by exact name first, otherwise without regard to
// letter case; unknown keys are ignored; an absent key or a JSON null leaves
// the field at its new-record value. A value of the wrong type is treated as absent.
namespace dz::jsonread {

using json = nlohmann::json;

// The value for `key` in `object`, or nullptr when absent, null, or object is no object.
const json *field(const json &object, std::string_view key);

QString toQString(const std::string &s);
std::string toStd(const QString &s);

// Each reader leaves `out` unchanged when the key is absent, null or of another type.
void read(const json &object, std::string_view key, QString &out);
void read(const json &object, std::string_view key, std::optional<QString> &out);
void read(const json &object, std::string_view key, bool &out);
void read(const json &object, std::string_view key, qint32 &out);
void read(const json &object, std::string_view key, qint64 &out);
void read(const json &object, std::string_view key, QList<QString> &out);
void read(const json &object, std::string_view key, std::optional<QList<QString>> &out);
void read(const json &object, std::string_view key, QList<qint64> &out);

// Lists of records: each element that is an object is read with T::fromJson.
template<typename T>
void readList(const json &object, std::string_view key, QList<T> &out)
{
    const json *v = field(object, key);
    if (!v || !v->is_array())
        return;
    out.clear();
    for (const json &e : *v)
        if (e.is_object())
            out.append(T::fromJson(e));
}

template<typename T>
void readList(const json &object, std::string_view key, std::optional<QList<T>> &out)
{
    const json *v = field(object, key);
    if (!v || !v->is_array())
        return;
    QList<T> list;
    for (const json &e : *v)
        if (e.is_object())
            list.append(T::fromJson(e));
    out = std::move(list);
}

template<typename T>
void readList(const json &object, std::string_view key, std::vector<T> &out)
{
    const json *v = field(object, key);
    if (!v || !v->is_array())
        return;
    out.clear();
    out.reserve(v->size());
    for (const json &e : *v)
        if (e.is_object())
            out.push_back(T::fromJson(e));
}

// Deepest nesting of arrays and objects taken from outside. Every reader and
// writer of trees recurses per level, and a document far deeper than any real
// record (60 000 levels, say) would overflow the stack of whoever writes it out.
inline constexpr int MAX_DEPTH = 256;

// Whether no array or object in the text is nested deeper than maxDepth. Only
// brackets outside strings count; the text need not be valid JSON.
bool withinDepth(std::string_view text, int maxDepth = MAX_DEPTH);

// Parse text into a tree; std::nullopt when it is not JSON at all or is nested
// deeper than MAX_DEPTH.
std::optional<json> parse(std::string_view text);

// Writing: optional strings go out as the string or null.
inline json orNull(const std::optional<QString> &s)
{
    return s ? json(toStd(*s)) : json(nullptr);
}

// A JSON array of the strings, in list order.
json stringArray(const QList<QString> &list);

// A JSON array of the records' toJson(), in list order.
template<typename List>
json recordArray(const List &list)
{
    json out = json::array();
    for (const auto &r : list)
        out.push_back(r.toJson());
    return out;
}

} // namespace dz::jsonread
