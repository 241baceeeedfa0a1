/*
 * Reads record fields by key from simdjson's DOM, through overloads that let one field list serve
 * this DOM and nlohmann's tree. A SimdObject indexes an object's members once; read() and
 * readShared() then find their value through field() and assign only if its type fits. When the
 * object carries a TextPool, texts and number lists are cut from large blocks, and readShared()
 * also reuses equal values made before. The DOM must outlive the SimdObject, whose keys and values
 * point into it.
 */
#include "SimdRead.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dz::jsonread {

namespace {
// Folds ASCII letters only, whatever the locale. Bytes of multi-byte UTF-8 characters pass
// unchanged, so keys that differ in the case of such letters do not match.
unsigned char lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Whether two keys of one length are the same, compared a word at a time: a record
// compares a dozen short keys, where a call to memcmp costs more than the comparison.
bool sameKey(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size();
    if (n != b.size())
        return false;
    const char *p = a.data();
    const char *q = b.data();
    const auto word = [](const char *at) {
        std::uint64_t w;
        // memcpy allows a read from any address; a cast to a word pointer would need alignment.
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    // For 11 bytes the loop compares bytes 0 to 7 and the final word bytes 3 to 10. Shorter keys
    // need the byte loop below, since a word ending at their last byte would start before the key.
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (word(p + i) != word(q + i))
                return false;
        // The last eight bytes, overlapping what was compared.
        return word(p + n - 8) == word(q + n - 8);
    }
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i])
            return false;
    return true;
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

QString ownText(const SimdObject &object, std::string_view utf8)
{
    return object.pool() ? object.pool()->own(utf8) : toQString(utf8);
}

// The strings of an array, each made by text(); other entries are skipped.
template<typename Text>
void readStrings(const SimdObject &object, std::string_view key, QList<QString> &out, Text text)
{
    // The list is cleared only once the value is known to be an array, so a missing or mistyped
    // member leaves the caller's list as it was.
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

// Copies ASCII bytes to UTF-16 units; false at the first byte beyond ASCII.
bool widenAscii(const unsigned char *in, qsizetype size, char16_t *out)
{
    // On false some units may already be written; the caller has to overwrite them.
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // The mask collects the top bit of each of the 16 bytes, and ASCII never sets it.
        // Interleaving with zero bytes then turns 0x41 into the unit 0x0041.
        if (_mm_movemask_epi8(bytes) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < size; ++i) {
        if (in[i] >= 0x80)
            return false;
        out[i] = in[i];
    }
    return true;
}

// Leaves the target untouched when the value is no number or lies outside Int, so the caller's
// default stands.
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
        // The fraction is cut off towards zero: 7.9 gives 7. For qint32, 2147483647.5 still passes
        // and gives 2147483647, while 2147483648.0 is refused. The check must come first, as
        // converting a double that does not fit is undefined.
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

// Hands out room for n elements, to be filled by the caller. A request above an eighth of a block
// gets its own allocation; therefore, when a block is given up for a new one, less than an eighth
// of it is left unused.
template<typename T>
QArrayDataPointer<T> SharedBlocks<T>::take(qsizetype n)
{
    if (n > BLOCK / 8)
        return QArrayDataPointer<T>(QTypedArrayData<T>::allocate(n), n);
    if (m_left < n) {
        // This drops only the pool's own reference; the old block lives on as long as a piece of
        // it does. One small text kept for long thus holds its whole block.
        m_block = QArrayDataPointer<T>(QTypedArrayData<T>::allocate(BLOCK));
        m_next = m_block.data();
        m_left = BLOCK;
    }
    // The pointer built below takes over a reference without adding one, and releases it when
    // destroyed. Without this ref() the block would be freed while other pieces still use it.
    m_block.d->ref();
    QArrayDataPointer<T> piece(m_block.d, m_next, n);
    m_next += n;
    m_left -= n;
    return piece;
}

// The body of take() is visible only here, so each element type the pool uses needs its
// instantiation: UTF-16 units, bytes and integers.
template class SharedBlocks<char16_t>;
template class SharedBlocks<char>;
template class SharedBlocks<qint64>;

// Makes a text through own() the first time and afterwards returns the same QString, whose copies
// share their data.
QString TextPool::get(std::string_view utf8)
{
    const QByteArrayView key(utf8.data(), qsizetype(utf8.size()));
    auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd())
        it = m_texts.insert(key, own(utf8));
    return *it;
}

// Makes a new text on each call, without looking for an equal one. The extra unit requested is for
// the closing zero.
QString TextPool::own(std::string_view utf8)
{
    if (utf8.empty())
        return toQString(utf8);
    const auto *in = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype size = qsizetype(utf8.size());
    // A text has no more UTF-16 units than UTF-8 bytes: the piece is big enough either way.
    QArrayDataPointer<char16_t> piece = m_chars.take(size + 1);
    char16_t *out = piece.data();
    if (widenAscii(in, size, out)) {
        piece.size = size;
    } else {
        // Beyond ASCII the decoder of QString decides, so that both readers give the same text.
        const QString decoded = toQString(utf8);
        std::copy_n(decoded.utf16(), decoded.size(), out);
        // take() set the size to the room requested, so the true length must be put in. "café" is
        // 5 bytes and gets room for 6 units, but its size becomes 4.
        piece.size = decoded.size();
    }
    out[piece.size] = 0;
    return QString(std::move(piece));
}

// Returns one shared list for equal sequences of strings; order counts, and entries that are not
// strings are ignored. The texts inside come from get(), so different lists share them too.
QList<QString> TextPool::getList(const simdjson::dom::array &array)
{
    // The key: each string with its length before it, so that no two lists share one.
    m_listKey.clear();
    for (simdelement e : array)
        if (e.is_string()) {
            const std::string_view text = e.get_string().value_unsafe();
            // Without the lengths, ["ab","c"] and ["a","bc"] would both have the key "abc".
            const std::size_t length = text.size();
            m_listKey.append(reinterpret_cast<const char *>(&length), sizeof length);
            m_listKey.append(text);
        }
    // The lookup only borrows the key buffer. The insert below must copy it, because the next call
    // overwrites the buffer.
    auto it = m_lists.constFind(QByteArray::fromRawData(m_listKey.data(), qsizetype(m_listKey.size())));
    if (it != m_lists.constEnd())
        return *it;
    QList<QString> list;
    list.reserve(qsizetype(array.size()));
    for (simdelement e : array)
        if (e.is_string())
            list.append(get(e.get_string().value_unsafe()));
    return *m_lists.insert(QByteArray(m_listKey.data(), qsizetype(m_listKey.size())), std::move(list));
}

// Copies the bytes as they are, with no decoding or check, and adds a closing zero that the size
// does not count.
QByteArray TextPool::ownUtf8(std::string_view utf8)
{
    if (utf8.empty())
        return QByteArray("");
    const qsizetype size = qsizetype(utf8.size());
    QArrayDataPointer<char> piece = m_bytes.take(size + 1);
    std::copy_n(utf8.data(), size, piece.data());
    piece.data()[size] = 0;
    piece.size = size;
    return QByteArray(std::move(piece));
}

QList<qint64> TextPool::ownInts(const qint64 *values, qsizetype n)
{
    if (n == 0)
        return QList<qint64>();
    // No extra element here: a list of numbers needs no closing zero.
    QArrayDataPointer<qint64> piece = m_ints.take(n);
    std::copy_n(values, n, piece.data());
    return QList<qint64>(std::move(piece));
}

// Links members with keys of equal length into chains, newest first. For the keys "id", "order",
// "Id" the entry for length 2 is 2, member 2 leads back to 0, and 0 ends with NONE. A value that
// is no object leaves the index empty, so every lookup finds nothing.
SimdObject::SimdObject(const simdelement &object, TextPool *pool) : m_pool(pool)
{
    std::memset(m_lastOfLength, NONE, sizeof m_lastOfLength);
    if (!object.is_object())
        return;
    const simdjson::dom::object members = object.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair member : members) {
        const std::size_t length = member.key.size();
        unsigned char previous = NONE;
        // Positions are stored in one byte and NONE marks the end, so only members below that
        // position can be linked. A short key beyond it makes the chains incomplete, and field()
        // then scans instead.
        if (length <= SHORT_KEY && m_members.size() < NONE) {
            previous = m_lastOfLength[length];
            m_lastOfLength[length] = static_cast<unsigned char>(m_members.size());
        } else if (length <= SHORT_KEY) {
            m_chained = false;
        }
        m_members.append({member.key, member.value});
        m_previousOfLength.append(previous);
    }
}

// Finds a member by its exact key, or failing that by one that differs only in ASCII case. Long
// keys are never chained and go through scan().
std::optional<simdelement> SimdObject::field(std::string_view key) const
{
    const std::pair<std::string_view, simdelement> *found = nullptr;
    if (key.size() <= SHORT_KEY && m_chained) {
        // The last exact key, else the first in byte order that matches by case (walked
        // from the last, so that of two same keys the last is taken, as for an exact one).
        const unsigned char last = m_lastOfLength[key.size()];
        for (unsigned char i = last; i != NONE; i = m_previousOfLength[i])
            if (sameKey(m_members[i].first, key)) {
                found = &m_members[i];
                break;
            }
        // For "id" with members "Id" and "ID", the result is "ID" in whatever order they stand, as
        // "D" sorts before "d".
        if (!found)
            for (unsigned char i = last; i != NONE; i = m_previousOfLength[i]) {
                const auto &member = m_members[i];
                if (equalsIgnoringCase(member.first, key) && (!found || member.first < found->first))
                    found = &member;
            }
    } else {
        found = scan(key);
    }
    // A null counts as missing, but only after the choice is made: {"id":null,"ID":"x"} gives
    // nothing for "id".
    if (!found || found->second.is_null())
        return std::nullopt;
    return found->second;
}

// Makes the same choice as the chains but walks forwards. Hence a later exact key replaces an
// earlier one, and the comparison is <= where the backward walk has <, so the last of several same
// keys wins in both.
const std::pair<std::string_view, simdelement> *SimdObject::scan(std::string_view key) const
{
    const std::pair<std::string_view, simdelement> *exact = nullptr;
    const std::pair<std::string_view, simdelement> *folded = nullptr;
    for (const auto &member : m_members) {
        if (sameKey(member.first, key))
            exact = &member;
        else if (!exact && equalsIgnoringCase(member.first, key) && (!folded || member.first <= folded->first))
            folded = &member;
    }
    return exact ? exact : folded;
}

// Indexes the whole object for a single lookup; to read several fields, build one SimdObject and
// ask it.
std::optional<simdelement> field(const simdelement &object, std::string_view key)
{
    return SimdObject(object).field(key);
}

// A missing, null or mistyped member leaves the target as it was, so the record's default stands.
void read(const SimdObject &object, std::string_view key, QString &out)
{
    if (const auto v = object.field(key); v && v->is_string())
        out = ownText(object, v->get_string().value_unsafe());
}

void read(const SimdObject &object, std::string_view key, QByteArray &out)
{
    if (const auto v = object.field(key); v && v->is_string()) {
        const std::string_view utf8 = v->get_string().value_unsafe();
        out = object.pool() ? object.pool()->ownUtf8(utf8) : QByteArray(utf8.data(), qsizetype(utf8.size()));
    }
}

void read(const nlohmann::json &object, std::string_view key, QByteArray &out)
{
    if (const nlohmann::json *v = field(object, key); v && v->is_string()) {
        const std::string &utf8 = v->get_ref<const std::string &>();
        out = QByteArray(utf8.data(), qsizetype(utf8.size()));
    }
}

void read(const SimdObject &object, std::string_view key, std::optional<QString> &out)
{
    if (const auto v = object.field(key); v && v->is_string())
        out = ownText(object, v->get_string().value_unsafe());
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
    readStrings(object, key, out, [&](std::string_view utf8) { return ownText(object, utf8); });
}

void read(const SimdObject &object, std::string_view key, std::optional<QList<QString>> &out)
{
    const auto v = object.field(key);
    // Checked here as well because the inner read() cannot report a missing array. An empty array
    // gives a present, empty list; anything else leaves the optional alone.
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
    // Entries keep their positions: a value that is no number or does not fit counts as 0.
    QVarLengthArray<qint64, 16> values;
    for (simdelement e : array) {
        // Set anew for each entry, since readIntValue() may leave it untouched: [3,"x",5] gives 3,
        // 0, 5.
        qint64 value = 0;
        readIntValue(e, value);
        values.append(value);
    }
    if (object.pool())
        out = object.pool()->ownInts(values.constData(), values.size());
    else
        out = QList<qint64>(values.begin(), values.end());
}

} // namespace dz::jsonread

namespace dz::jsonread {

namespace {
// Unlike ownText(), looks for an equal text in the pool first; this suits values that many records
// repeat.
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
    // Without a pool there is nothing to share, so the list is built afresh with the same rule of
    // skipping entries that are not strings.
    if (!object.pool()) {
        readStrings(object, key, out, [](std::string_view utf8) { return toQString(utf8); });
        return;
    }
    if (const auto v = object.field(key); v && v->is_array())
        out = object.pool()->getList(v->get_array().value_unsafe());
}

} // namespace dz::jsonread
