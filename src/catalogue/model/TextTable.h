#pragma once
#include "Localization.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <vector>

namespace dz {

// The text table: each text key's first record among the catalogue's texts. It
// holds positions in the list it was built from, not copies of the texts, so it is
// read together with that list and built again whenever the list changes.
class TextTable {
public:
    void build(const std::vector<Localization> &records);
    void clear();
    // The first record of `key`, or nullptr; `records` is the list the table was built from.
    const Localization *find(const std::vector<Localization> &records, QByteArrayView key) const;
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

private:
    // Open addressing: a slot holds a key's hash and its record's position + 1, 0 when free.
    struct Slot {
        quint32 hash = 0;
        quint32 position = 0;
    };
    std::vector<Slot> m_slots; // a power of two long, at most two thirds full
    qsizetype m_size = 0;
    std::size_t m_seed = 0;
};

} // namespace dz
