#pragma once
#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <optional>
#include <simdjson.h>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/JsonRead.h"

// The record readers of protocol/JsonRead.h on simdjson's DOM, so that a stored
// catalogue becomes records without a general tree in between. The rules are the
// same, down to the choice among keys: an exact key first (its last occurrence, as
// the general parser keeps the last of duplicate keys), otherwise the first key
// in byte order that matches without regard to case; a null or a value of another
// type reads as absent.
namespace dz::jsonread {

using simdelement = simdjson::dom::element;

// One text for each value that many records repeat (a category id, a picture
// name): the records of a read share it instead of each making its own copy. The
// views point into the parser's DOM, so a pool lives no longer than one read.
class TextPool {
public:
    QString get(std::string_view utf8);

private:
    std::unordered_map<std::string_view, QString> m_texts;
};

// The members of one object, gathered once: a record reads a dozen keys, and each
// lookup then scans this short list instead of walking the parser's tape again.
class SimdObject {
public:
    // Values read with readShared come from the pool, when one is given.
    explicit SimdObject(const simdelement &object, TextPool *pool = nullptr);
    // The value for `key`, or nothing when absent, null, or the element is no object.
    std::optional<simdelement> field(std::string_view key) const;
    TextPool *pool() const { return m_pool; }

private:
    QVarLengthArray<std::pair<std::string_view, simdelement>, 24> m_members;
    TextPool *m_pool = nullptr;
};

std::optional<simdelement> field(const simdelement &object, std::string_view key);

// A bare element would convert itself to a general tree on the way and throw on
// the first value of another type: records are read through a SimdObject.
template<typename T>
void read(const simdelement &, std::string_view, T &) = delete;

void read(const SimdObject &object, std::string_view key, QString &out);
void read(const SimdObject &object, std::string_view key, std::optional<QString> &out);
void read(const SimdObject &object, std::string_view key, bool &out);
void read(const SimdObject &object, std::string_view key, qint32 &out);
void read(const SimdObject &object, std::string_view key, qint64 &out);
void read(const SimdObject &object, std::string_view key, QList<QString> &out);
void read(const SimdObject &object, std::string_view key, std::optional<QList<QString>> &out);
void read(const SimdObject &object, std::string_view key, QList<qint64> &out);

// The same as read, for values that many records repeat: taken from the object's
// pool. The general tree has no pool and reads them as read does.
void readShared(const SimdObject &object, std::string_view key, QString &out);
void readShared(const SimdObject &object, std::string_view key, std::optional<QString> &out);
void readShared(const SimdObject &object, std::string_view key, QList<QString> &out);
template<typename T>
void readShared(const nlohmann::json &object, std::string_view key, T &out)
{
    read(object, key, out);
}

template<typename T>
void readList(const simdelement &object, std::string_view key, std::vector<T> &out, TextPool *pool = nullptr)
{
    const std::optional<simdelement> v = field(object, key);
    if (!v || !v->is_array())
        return;
    const simdjson::dom::array array = v->get_array().value_unsafe();
    out.clear();
    out.reserve(array.size());
    for (simdelement e : array)
        if (e.is_object()) {
            if constexpr (requires { T::fromDom(e, pool); })
                out.push_back(T::fromDom(e, pool));
            else
                out.push_back(T::fromDom(e));
        }
}

} // namespace dz::jsonread
