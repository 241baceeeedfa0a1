#include "TextTable.h"

#include <QHashFunctions>
#include <bit>

namespace dz {

namespace {
QByteArrayView viewOf(const QByteArray &bytes)
{
    return QByteArrayView(bytes.constData(), bytes.size());
}
} // namespace

void TextTable::build(const std::vector<Localization> &records)
{
    clear();
    // Seeded as Qt's own hashes are, so that chosen keys cannot all land in one place.
    m_seed = QHashSeed::globalSeed();
    if (records.empty())
        return;
    const std::size_t capacity = std::bit_ceil(records.size() + records.size() / 2 + 1);
    m_slots.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const QByteArrayView key = viewOf(records[i].id);
        const auto hash = quint32(qHash(key, m_seed));
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            Slot &slot = m_slots[s];
            if (slot.position == 0) {
                slot = {hash, quint32(i + 1)};
                ++m_size;
                break;
            }
            // The first record of a key stays; later ones are skipped.
            if (slot.hash == hash && viewOf(records[slot.position - 1].id) == key)
                break;
        }
    }
}

void TextTable::clear()
{
    m_slots.clear();
    m_size = 0;
}

const Localization *TextTable::find(const std::vector<Localization> &records, QByteArrayView key) const
{
    if (m_slots.empty())
        return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    const auto hash = quint32(qHash(key, m_seed));
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const Slot &slot = m_slots[s];
        if (slot.position == 0)
            return nullptr;
        // A position beyond the list means the list changed after the build: nothing is found there.
        if (slot.hash == hash && slot.position <= records.size() && viewOf(records[slot.position - 1].id) == key)
            return &records[slot.position - 1];
    }
}

} // namespace dz
