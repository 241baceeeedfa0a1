#include "AppData.h"
#include "CatalogueLog.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"

#include <QSet>
#include <algorithm>
#include <utility>

namespace dz {

namespace {
// Ties keep catalogue order: the sort is stable.
template<typename Key, typename OrderOf>
void sortByOrder(QList<Meditation *> &list, OrderOf orderOf)
{
    std::vector<std::pair<Key, Meditation *>> keyed;
    keyed.reserve(std::size_t(list.size()));
    for (Meditation *m : list)
        keyed.emplace_back(orderOf(*m), m);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i] = keyed[std::size_t(i)].second;
}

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

void AppData::ProcessLocalization(const QString &language)
{
    LocalizationData.clear();
    LocalizationData.reserve(qsizetype(Localization.size()));
    // Last to first, so that the first record of an id is the one that stays, at one
    // look-up per record.
    for (auto l = Localization.rbegin(); l != Localization.rend(); ++l)
        LocalizationData.insert(l->id, l->GetValue(language));
}

void AppData::ProcessMeditations()
{
    MeditationsByCategory.clear();
    MeditationsByLargeCategory.clear();

    // Each entry carries its sort key, the meditation's order at the first place the
    // category occurs in its list: found as the entries are made, so the work stays
    // linear in the lists however often a meditation repeats a category.
    struct Entry {
        qint64 order;
        Meditation *meditation;
    };
    QHash<QString, std::vector<Entry>> byCategory;
    for (dz::Meditation &m : Meditations) {
        if (m.categoriesOrder.size() < m.categories.size())
            qCCritical(lcCatalogue).nospace()
                << "[Catalogue] Meditation " << m.id << " has " << m.categoriesOrder.size() << " category orders for "
                << m.categories.size() << " categories; a missing order counts as 0";
        for (qsizetype i = 0; i < m.categories.size(); ++i) {
            std::vector<Entry> &entries = byCategory[m.categories[i]];
            // The lists grow one meditation at a time: an id this meditation has listed
            // already ends its list with this meditation.
            if (!entries.empty() && entries.back().meditation == &m)
                entries.push_back(entries.back());
            else
                entries.push_back({m.categoriesOrder.value(i, 0), &m});
        }
        if (m.largeCategory)
            MeditationsByLargeCategory[*m.largeCategory].append(&m);
        if (m.secondLargeCategory)
            MeditationsByLargeCategory[*m.secondLargeCategory].append(&m);
    }

    QSet<QString> named;
    named.reserve(qsizetype(Categories.size()));
    for (const dz::Category &c : Categories)
        named.insert(c.id);
    MeditationsByCategory.reserve(byCategory.size());
    for (auto it = byCategory.begin(); it != byCategory.end(); ++it) {
        std::vector<Entry> &entries = it.value();
        // Ties keep catalogue order; lists of ids no category names are not sorted.
        if (named.contains(it.key()))
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry &a, const Entry &b) { return a.order < b.order; });
        QList<Meditation *> list;
        list.reserve(qsizetype(entries.size()));
        for (const Entry &e : entries)
            list.append(e.meditation);
        std::vector<Entry>().swap(entries);
        MeditationsByCategory.insert(it.key(), std::move(list));
    }

    // Each list is sorted once, however many large categories share its id.
    QSet<QString> sorted;
    for (const dz::LargeCategory &c : LargeCategories) {
        auto it = MeditationsByLargeCategory.find(c.id);
        if (it == MeditationsByLargeCategory.end() || sorted.contains(c.id))
            continue;
        sorted.insert(c.id);
        sortByOrder<qint32>(*it, [&](const dz::Meditation &m) { return m.GetLargeCategoryOrder(c.id); });
    }
}

QString AppData::GetLocKey(const QString &id) const
{
    auto it = LocalizationData.constFind(id);
    if (it != LocalizationData.constEnd())
        return *it;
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
