#pragma once
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <optional>
#include <simdjson.h>
#include <string_view>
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

// Pieces of a few large allocations, each an ordinary implicitly shared array:
// tens of thousands of short texts then cost a few allocations instead of one
// each. Every piece holds a reference to its block, so a piece copied out of the
// records keeps its block alive, and changing a piece copies it first as with any
// shared array (a piece left alone with its block may grow into the block's space
// after it, which nothing else uses any more).
template<typename T>
class SharedBlocks {
public:
    // A piece of n elements, left for the caller to fill (and to end with a 0, for a text).
    QArrayDataPointer<T> take(qsizetype n);

private:
    static constexpr qsizetype BLOCK = 32 * 1024; // elements; a longer piece is allocated alone
    QArrayDataPointer<T> m_block;
    T *m_next = nullptr;
    qsizetype m_left = 0;
};

// The texts of one read. A value that many records repeat (a category id, a
// picture name, a whole list of categories) is one text that they all share;
// every other text is a piece of shared blocks. The views point into the parser's
// DOM, so a pool lives no longer than one read; what it made lives on by itself.
class TextPool {
public:
    QString get(std::string_view utf8);
    QString own(std::string_view utf8);
    // The strings of the array (other entries skipped), one list for each content.
    QList<QString> getList(const simdjson::dom::array &array);
    QList<qint64> ownInts(const qint64 *values, qsizetype n);
    // A text of its own kept as UTF-8.
    QByteArray ownUtf8(std::string_view utf8);

private:
    QHash<QByteArrayView, QString> m_texts;
    QHash<QByteArray, QList<QString>> m_lists;
    std::string m_listKey;
    SharedBlocks<char16_t> m_chars;
    SharedBlocks<char> m_bytes;
    SharedBlocks<qint64> m_ints;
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
    // Only a key of the same length can match, exactly or by case: the members of each
    // short length are chained from the last to the first, so that a lookup compares
    // the few keys of its length (most often one) and none of the others. Objects of
    // more members than the chains hold, and longer keys, are scanned.
    static constexpr std::size_t SHORT_KEY = 32;
    static constexpr unsigned char NONE = 0xFF;
    const std::pair<std::string_view, simdelement> *scan(std::string_view key) const;

    QVarLengthArray<std::pair<std::string_view, simdelement>, 24> m_members;
    QVarLengthArray<unsigned char, 24> m_previousOfLength; // per member: the one before it of its length
    unsigned char m_lastOfLength[SHORT_KEY + 1];
    bool m_chained = true;
    TextPool *m_pool = nullptr;
};

std::optional<simdelement> field(const simdelement &object, std::string_view key);

// A bare element would convert itself to a general tree on the way and throw on
// the first value of another type: records are read through a SimdObject.
template<typename T>
void read(const simdelement &, std::string_view, T &) = delete;

void read(const SimdObject &object, std::string_view key, QString &out);
void read(const SimdObject &object, std::string_view key, QByteArray &out); // a text as UTF-8
void read(const nlohmann::json &object, std::string_view key, QByteArray &out);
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
            // The many records are made in place, the few returned.
            if constexpr (requires(T & t) { T::fromDom(e, pool, t); })
                T::fromDom(e, pool, out.emplace_back());
            else
                out.push_back(T::fromDom(e));
        }
}

} // namespace dz::jsonread
