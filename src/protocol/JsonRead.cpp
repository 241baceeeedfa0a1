/*
 * Parses JSON text into a tree and copies fields from it into typed variables. Text passes the
 * nesting check before a tree is built. The readers find their value through field(), whose null
 * pointer means there is nothing to store, so callers set defaults first. Integers also pass a
 * range check against the target type.
 */
#include "JsonRead.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace dz::jsonread {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The cast matters because tolower is undefined for negative values, which bytes of non-ASCII
    // UTF-8 can be where char is signed.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A number that does not fit in Int, or no number at all, leaves out unchanged.
template<typename Int>
void readIntValue(const json *v, Int &out)
{
    if (!v)
        return;
    if (v->is_number_integer()) {
        // Unsigned values are compared as unsigned: 2^63 fetched as a signed 64-bit number would
        // turn negative and pass for a small one.
        if (v->is_number_unsigned()) {
            auto u = v->get<std::uint64_t>();
            if (u <= std::uint64_t(std::numeric_limits<Int>::max()))
                out = Int(u);
            return;
        }
        auto i = v->get<std::int64_t>();
        if (i >= std::int64_t(std::numeric_limits<Int>::min()) && i <= std::int64_t(std::numeric_limits<Int>::max()))
            out = Int(i);
    } else if (v->is_number_float()) {
        // Fractions are cut toward zero, so 3.9 gives 3 and -3.9 gives -3. NaN fails both
        // comparisons and leaves out unchanged.
        double d = v->get<double>();
        // The upper bound is max + 1, which a double holds exactly (max itself it may round up to it).
        if (d >= double(std::numeric_limits<Int>::min()) && d < double(std::numeric_limits<Int>::max()) + 1.0)
            out = Int(d);
    }
}

template<typename Int>
void readInt(const json &object, std::string_view key, Int &out)
{
    readIntValue(field(object, key), out);
}
} // namespace

const json *field(const json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    // An exact match settles the lookup even when it is null: with key "id", {"id": null, "ID": 5}
    // yields nothing, not 5.
    auto exact = object.find(std::string(key));
    if (exact != object.end())
        return exact->is_null() ? nullptr : &*exact;
    // Object keys are iterated in sorted order, so among several case variants the first in byte
    // order wins: "ID" before "Id".
    for (auto it = object.begin(); it != object.end(); ++it)
        if (equalsIgnoringCase(it.key(), key))
            return it->is_null() ? nullptr : &*it;
    return nullptr;
}

QString toQString(const std::string &s)
{
    // Passing the length keeps any NUL characters inside the string.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string toStd(const QString &s)
{
    const QByteArray u = s.toUtf8();
    return std::string(u.constData(), std::size_t(u.size()));
}

void read(const json &object, std::string_view key, QString &out)
{
    const json *v = field(object, key);
    if (v && v->is_string())
        out = toQString(v->get_ref<const std::string &>());
}

void read(const json &object, std::string_view key, std::optional<QString> &out)
{
    const json *v = field(object, key);
    if (v && v->is_string())
        out = toQString(v->get_ref<const std::string &>());
}

void read(const json &object, std::string_view key, bool &out)
{
    const json *v = field(object, key);
    if (v && v->is_boolean())
        out = v->get<bool>();
}

void read(const json &object, std::string_view key, qint32 &out)
{
    readInt(object, key, out);
}

void read(const json &object, std::string_view key, qint64 &out)
{
    readInt(object, key, out);
}

void read(const json &object, std::string_view key, QList<QString> &out)
{
    const json *v = field(object, key);
    if (!v || !v->is_array())
        return;
    // An empty array empties the list too. Entries that are not strings are skipped, so later ones
    // move up: ["a", 1, "b"] gives two entries.
    out.clear();
    out.reserve(qsizetype(v->size()));
    for (const json &e : *v)
        if (e.is_string())
            out.append(toQString(e.get_ref<const std::string &>()));
}

void read(const json &object, std::string_view key, std::optional<QList<QString>> &out)
{
    const json *v = field(object, key);
    if (!v || !v->is_array())
        return;
    // Filling a separate list lets an empty array end as a present but empty list, distinct from
    // an absent key, which leaves the optional as it was.
    QList<QString> list;
    read(object, key, list);
    out = std::move(list);
}

void read(const json &object, std::string_view key, QList<qint64> &out)
{
    const json *v = field(object, key);
    if (!v || !v->is_array())
        return;
    out.clear();
    // Entries keep their positions: a value that is no number or does not fit counts as 0.
    for (const json &e : *v) {
        // Starting at 0 for each entry supplies the fallback, since readIntValue() leaves a
        // rejected value untouched: ["x", 7] gives 0, 7.
        qint64 value = 0;
        readIntValue(&e, value);
        out.append(value);
    }
}

bool withinDepth(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string, which would make later brackets in it count.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, "[[" passes and the third bracket of "[[[" fails.
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<json> parse(std::string_view text)
{
    if (!withinDepth(text))
        return std::nullopt;
    // The last argument turns exceptions off, so bad input comes back as a discarded value.
    json tree = json::parse(text.begin(), text.end(), nullptr, false);
    if (tree.is_discarded())
        return std::nullopt;
    return tree;
}

json stringArray(const QList<QString> &list)
{
    // Starting from an explicit array makes an empty list go out as [] rather than null.
    json out = json::array();
    for (const QString &s : list)
        out.push_back(toStd(s));
    return out;
}

} // namespace dz::jsonread
