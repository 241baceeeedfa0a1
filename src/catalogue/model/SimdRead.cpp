#include "SimdRead.h"

#include <limits>

namespace dz::jsonread {

namespace {
unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The strings of an array, each made by text(); other entries are skipped.
template<typename Text>
void readStrings(const SimdObject &object, std::string_view key, QList<QString> &out, Text text)
{
    const auto v = object.field(key);
    if (!v || !v->is_array())
        return;
    const simdjson::dom::array array = v->get_array().value_unsafe();
    out.clear();
    out.reserve(qsizetype(array.size()));
    for (simdelement e : array)
        if (e.is_string())
            out.append(text(e.get_string().value_unsafe()));
}

template<typename Int>
void readIntValue(const simdelement &v, Int &out)
{
    using simdjson::dom::element_type;
    switch (v.type()) {
    case element_type::INT64: {
        const std::int64_t i = v.get_int64().value_unsafe();
        if (i >= std::int64_t(std::numeric_limits<Int>::min()) && i <= std::int64_t(std::numeric_limits<Int>::max()))
            out = Int(i);
        break;
    }
    case element_type::UINT64: {
        const std::uint64_t u = v.get_uint64().value_unsafe();
        if (u <= std::uint64_t(std::numeric_limits<Int>::max()))
            out = Int(u);
        break;
    }
    case element_type::DOUBLE: {
        const double d = v.get_double().value_unsafe();
        // The upper bound is max + 1, which a double holds exactly.
        if (d >= double(std::numeric_limits<Int>::min()) && d < double(std::numeric_limits<Int>::max()) + 1.0)
            out = Int(d);
        break;
    }
    default:
        break;
    }
}

} // namespace

QString TextPool::get(std::string_view utf8)
{
    auto it = m_texts.find(utf8);
    if (it == m_texts.end())
        it = m_texts.emplace(utf8, toQString(utf8)).first;
    return it->second;
}

SimdObject::SimdObject(const simdelement &object, TextPool *pool) : m_pool(pool)
{
    if (!object.is_object())
        return;
    const simdjson::dom::object members = object.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members)
        m_members.append({member.key, member.value});
}

std::optional<simdelement> SimdObject::field(std::string_view key) const
{
    const std::pair<std::string_view, simdelement> *exact = nullptr;
    const std::pair<std::string_view, simdelement> *folded = nullptr;
    for (const auto &member : m_members) {
        if (member.first == key)
            exact = &member;
        else if (!exact && equalsIgnoringCase(member.first, key) && (!folded || member.first <= folded->first))
            folded = &member;
    }
    const auto *found = exact ? exact : folded;
    if (!found || found->second.is_null())
        return std::nullopt;
    return found->second;
}

std::optional<simdelement> field(const simdelement &object, std::string_view key)
{
    return SimdObject(object).field(key);
}

void read(const SimdObject &object, std::string_view key, QString &out)
{
    if (const auto v = object.field(key); v && v->is_string())
        out = toQString(v->get_string().value_unsafe());
}

void read(const SimdObject &object, std::string_view key, std::optional<QString> &out)
{
    if (const auto v = object.field(key); v && v->is_string())
        out = toQString(v->get_string().value_unsafe());
}

void read(const SimdObject &object, std::string_view key, bool &out)
{
    if (const auto v = object.field(key); v && v->is_bool())
        out = v->get_bool().value_unsafe();
}

void read(const SimdObject &object, std::string_view key, qint32 &out)
{
    if (const auto v = object.field(key))
        readIntValue(*v, out);
}

void read(const SimdObject &object, std::string_view key, qint64 &out)
{
    if (const auto v = object.field(key))
        readIntValue(*v, out);
}

void read(const SimdObject &object, std::string_view key, QList<QString> &out)
{
    readStrings(object, key, out, [](std::string_view utf8) { return toQString(utf8); });
}

void read(const SimdObject &object, std::string_view key, std::optional<QList<QString>> &out)
{
    const auto v = object.field(key);
    if (!v || !v->is_array())
        return;
    QList<QString> list;
    read(object, key, list);
    out = std::move(list);
}

void read(const SimdObject &object, std::string_view key, QList<qint64> &out)
{
    const auto v = object.field(key);
    if (!v || !v->is_array())
        return;
    const simdjson::dom::array array = v->get_array().value_unsafe();
    out.clear();
    // Entries keep their positions: a value that is no number or does not fit counts as 0.
    for (simdelement e : array) {
        qint64 value = 0;
        readIntValue(e, value);
        out.append(value);
    }
}

} // namespace dz::jsonread

namespace dz::jsonread {

namespace {
QString sharedText(const SimdObject &object, std::string_view utf8)
{
    return object.pool() ? object.pool()->get(utf8) : toQString(utf8);
}
} // namespace

void readShared(const SimdObject &object, std::string_view key, QString &out)
{
    if (const auto v = object.field(key); v && v->is_string())
        out = sharedText(object, v->get_string().value_unsafe());
}

void readShared(const SimdObject &object, std::string_view key, std::optional<QString> &out)
{
    if (const auto v = object.field(key); v && v->is_string())
        out = sharedText(object, v->get_string().value_unsafe());
}

void readShared(const SimdObject &object, std::string_view key, QList<QString> &out)
{
    readStrings(object, key, out, [&](std::string_view utf8) { return sharedText(object, utf8); });
}

} // namespace dz::jsonread
