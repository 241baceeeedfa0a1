#include "AppData.h"
#include "CatalogueLog.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <utility>

namespace dz {

namespace {
// A meditation in a category's list with its sort key, its order in that category,
// found as the entry is made: the work stays linear in the lists however often a
// meditation repeats a category.
struct Entry {
    qint64 order;
    Meditation *meditation;
};

// The entry lists by category id while the maps are built. The ids of one read are
// mostly shared texts, so the list of an id is found first by the id's text buffer,
// among the last few used, before it is looked up by its text.
class EntryLists {
public:
    std::vector<Entry> &operator[](const QString &id)
    {
        Recent &recent = m_recent[(quintptr(id.constData()) >> 4) % RECENT];
        // The same buffer and length are the same text.
        if (recent.list && recent.text == id.constData() && recent.size == id.size())
            return *recent.list;
        const qsizetype before = m_lists.size();
        std::vector<Entry> &list = m_lists[id];
        // A new id may move every list in the hash: what was remembered is forgotten.
        if (m_lists.size() != before)
            m_recent.fill(Recent{});
        recent = {id.constData(), id.size(), &list};
        return list;
    }

    // Each list into `out`; the lists of ids in `sorted` are sorted by order first,
    // ties in catalogue order; the others keep catalogue order.
    void moveSortedInto(QHash<QString, QList<Meditation *>> &out, const QSet<QString> &sorted)
    {
        out.reserve(m_lists.size());
        for (auto it = m_lists.begin(); it != m_lists.end(); ++it) {
            std::vector<Entry> &entries = it.value();
            if (sorted.contains(it.key()))
                std::stable_sort(entries.begin(), entries.end(),
                                 [](const Entry &a, const Entry &b) { return a.order < b.order; });
            QList<Meditation *> list;
            list.reserve(qsizetype(entries.size()));
            for (const Entry &e : entries)
                list.append(e.meditation);
            std::vector<Entry>().swap(entries);
            out.insert(it.key(), std::move(list));
        }
        m_lists.clear();
        m_recent.fill(Recent{});
    }

private:
    struct Recent {
        const QChar *text = nullptr;
        qsizetype size = 0;
        std::vector<Entry> *list = nullptr;
    };
    static constexpr std::size_t RECENT = 64;
    QHash<QString, std::vector<Entry>> m_lists;
    std::array<Recent, RECENT> m_recent{};
};

template<typename Object>
AppData readAppData(const Object &object)
{
    AppData d;
    // The DOM's texts live as long as this read: what records repeat is shared within it.
    jsonread::TextPool pool;
    const auto list = [&](std::string_view key, auto &out) {
        if constexpr (std::is_same_v<Object, nlohmann::json>)
            jsonread::readList(object, key, out);
        else
            jsonread::readList(object, key, out, &pool);
    };
    list("Meditations", d.Meditations);
    list("Categories", d.Categories);
    list("LargeCategories", d.LargeCategories);
    list("Backgrounds", d.Backgrounds);
    list("Localization", d.Localization);
    list("MusicCategories", d.MusicCategories);
    list("Notifications", d.Notifications);
    return d;
}
} // namespace

AppData AppData::fromJson(const nlohmann::json &object)
{
    return readAppData(object);
}

std::optional<AppData> AppData::fromText(std::string_view text, simdjson::dom::parser *parser)
{
    return readText(text.data(), text.size(), false, parser);
}

std::optional<AppData> AppData::fromText(const std::string &text, simdjson::dom::parser *parser)
{
    return readText(text.data(), text.size(), text.capacity() >= text.size() + simdjson::SIMDJSON_PADDING, parser);
}

std::optional<AppData> AppData::readText(const char *text, std::size_t size, bool padded, simdjson::dom::parser *given)
{
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser &parser = given ? *given : own.emplace();
    if (parser.capacity() < size && parser.allocate(size, std::size_t(jsonread::MAX_DEPTH)) != simdjson::SUCCESS)
        return std::nullopt;
    const simdjson::simdjson_result<simdjson::dom::element> root = parser.parse(text, size, !padded);
    if (root.error() == simdjson::SUCCESS) {
        if (!root.value_unsafe().is_object())
            return std::nullopt;
        return readAppData(root.value_unsafe());
    }
    if (root.error() == simdjson::DEPTH_ERROR)
        return std::nullopt;
    // The general parser takes a few texts this one refuses (integers beyond 64
    // bits, say): it decides, so that both readers accept the same catalogues.
    const std::optional<nlohmann::json> tree = jsonread::parse(std::string_view(text, size));
    if (!tree || !tree->is_object())
        return std::nullopt;
    return readAppData(*tree);
}

nlohmann::json AppData::toJson() const
{
    return {{"Meditations", jsonread::recordArray(Meditations)},
            {"Categories", jsonread::recordArray(Categories)},
            {"LargeCategories", jsonread::recordArray(LargeCategories)},
            {"Backgrounds", jsonread::recordArray(Backgrounds)},
            {"Localization", jsonread::recordArray(Localization)},
            {"MusicCategories", jsonread::recordArray(MusicCategories)},
            {"Notifications", jsonread::recordArray(Notifications)}};
}

void AppData::Process()
{
    dropRepeatedIds(Categories, "categories");
    dropRepeatedIds(LargeCategories, "large categories");
    ProcessLocalization(QStringLiteral("english"));
    ProcessMeditations();
    std::sort(LargeCategories.begin(), LargeCategories.end());
    std::sort(Categories.begin(), Categories.end());
}

template<typename T>
void AppData::dropRepeatedIds(std::vector<T> &list, const char *what)
{
    // A category listed again is the same category: one row, one list, whatever
    // the catalogue repeats. The first record of an id is the one kept.
    QSet<QString> seen;
    seen.reserve(qsizetype(list.size()));
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (seen.contains(list[i].id))
            continue;
        seen.insert(list[i].id);
        if (kept != i)
            list[kept] = std::move(list[i]);
        ++kept;
    }
    if (kept == list.size())
        return;
    qCCritical(lcCatalogue).nospace() << "[Catalogue] " << list.size() - kept << " " << what
                                      << " repeat an id listed before them; the first record of each id is used";
    list.erase(list.begin() + std::ptrdiff_t(kept), list.end());
}

void AppData::ProcessLocalization(const QString & /*language: English is the only one*/)
{
    LocalizationData.build(Localization);
}

void AppData::ProcessMeditations()
{
    MeditationsByCategory.clear();
    MeditationsByLargeCategory.clear();

    EntryLists byCategory;
    EntryLists byLargeCategory;
    for (dz::Meditation &m : Meditations) {
        if (m.categoriesOrder.size() < m.categories.size())
            qCCritical(lcCatalogue).nospace()
                << "[Catalogue] Meditation " << m.id << " has " << m.categoriesOrder.size() << " category orders for "
                << m.categories.size() << " categories; a missing order counts as 0";
        // Read through a const list: many meditations share one list, which a write access would copy.
        const QList<QString> &categories = m.categories;
        for (qsizetype i = 0; i < categories.size(); ++i) {
            std::vector<Entry> &entries = byCategory[categories[i]];
            // The lists grow one meditation at a time: an id this meditation has listed
            // already ends its list with this meditation.
            if (!entries.empty() && entries.back().meditation == &m)
                entries.push_back(entries.back());
            else
                entries.push_back({m.categoriesOrder.value(i, 0), &m});
        }
        if (m.largeCategory)
            byLargeCategory[*m.largeCategory].push_back({m.GetLargeCategoryOrder(*m.largeCategory), &m});
        if (m.secondLargeCategory)
            byLargeCategory[*m.secondLargeCategory].push_back({m.GetLargeCategoryOrder(*m.secondLargeCategory), &m});
    }

    QSet<QString> named;
    named.reserve(qsizetype(Categories.size()));
    for (const dz::Category &c : Categories)
        named.insert(c.id);
    byCategory.moveSortedInto(MeditationsByCategory, named);
    named.clear();
    for (const dz::LargeCategory &c : LargeCategories)
        named.insert(c.id);
    byLargeCategory.moveSortedInto(MeditationsByLargeCategory, named);
}

QString AppData::GetLocKey(const QString &id) const
{
    if (const dz::Localization *text = LocalizationData.find(Localization, id.toUtf8()))
        return text->GetValue(QString());
    return QLatin1Char('[') + id + QLatin1Char(']');
}

template<typename T>
T *AppData::findById(std::vector<T> &list, IdIndex &index, const QString &id)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (index.data != list.data() || index.size != list.size() || attempt == 1) {
            index.first.clear();
            index.first.reserve(qsizetype(list.size()));
            for (std::size_t i = 0; i < list.size(); ++i)
                if (!index.first.contains(list[i].id))
                    index.first.insert(list[i].id, i);
            index.data = list.data();
            index.size = list.size();
        }
        const auto it = index.first.constFind(id);
        if (it == index.first.constEnd())
            return nullptr;
        if (*it < list.size() && list[*it].id == id)
            return &list[*it];
    }
    return nullptr;
}

Meditation *AppData::GetMeditation(const QString &id)
{
    return findById(Meditations, m_meditationIndex, id);
}

const Meditation *AppData::GetMeditation(const QString &id) const
{
    return const_cast<AppData *>(this)->GetMeditation(id);
}

Category *AppData::GetCategoryById(const QString &id)
{
    return findById(Categories, m_categoryIndex, id);
}

Background *AppData::GetBackgroundById(const QString &id)
{
    return findById(Backgrounds, m_backgroundIndex, id);
}

const Background *AppData::GetBackgroundById(const QString &id) const
{
    return const_cast<AppData *>(this)->GetBackgroundById(id);
}

QList<Meditation *> AppData::GetMeditationsByCategory(const dz::Category &category) const
{
    return MeditationsByCategory.value(category.id);
}

QList<Meditation *> AppData::GetMeditationsByLargeCategory(const dz::LargeCategory &category) const
{
    return MeditationsByLargeCategory.value(category.id);
}

QList<Meditation *> AppData::GetNewMeditations(qint64 nowUtc)
{
    QList<dz::Meditation *> out;
    for (dz::Meditation &m : Meditations)
        if (m.addedTimestamp > nowUtc - NEW_MEDITATION_SECONDS)
            out.append(&m);
    return out;
}

void AppData::AttachHost(const std::shared_ptr<ITrackHost> &host)
{
    for (dz::Meditation &m : Meditations)
        m.AttachHost(host);
    for (dz::Background &b : Backgrounds)
        b.AttachHost(host);
}

} // namespace dz
