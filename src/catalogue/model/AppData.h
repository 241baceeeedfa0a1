#pragma once
#include "Background.h"
#include "Category.h"
#include "ITrackHost.h"
#include "LargeCategory.h"
#include "Localization.h"
#include "Meditation.h"
#include "MusicCategory.h"
#include "Notification.h"
#include "TextTable.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class parser;
}

namespace dz {

// The catalogue document with the indexes built from it. The indexes point
// into the record lists, so an AppData is moved, never copied.
class AppData {
public:
    static constexpr qint64 NEW_MEDITATION_SECONDS = 1209600; // 14 days

    std::vector<dz::Meditation> Meditations; // catalogue order
    std::vector<dz::Category> Categories;
    std::vector<dz::LargeCategory> LargeCategories;
    std::vector<dz::Background> Backgrounds;
    std::vector<dz::Localization> Localization;
    std::vector<dz::MusicCategory> MusicCategories;
    std::vector<dz::Notification> Notifications;

    // Built by Process(); never in JSON.
    TextTable LocalizationData; // text key -> its first record in Localization
    QHash<QString, QList<dz::Meditation *>> MeditationsByCategory;
    QHash<QString, QList<dz::Meditation *>> MeditationsByLargeCategory;

    AppData() = default;
    AppData(const AppData &) = delete;
    AppData &operator=(const AppData &) = delete;
    AppData(AppData &&) = default;
    AppData &operator=(AppData &&) = default;

    static AppData fromJson(const nlohmann::json &object);
    // The records of a catalogue text, read straight from the text with no general
    // tree in between; nothing when the text is not a JSON object (or is nested
    // deeper than jsonread::MAX_DEPTH). The same records as fromJson of its tree.
    // A parser given is used (and its memory kept) for one read after another; a
    // std::string with room for simdjson's padding past its end is read in place.
    static std::optional<AppData> fromText(std::string_view text, simdjson::dom::parser *parser = nullptr);
    static std::optional<AppData> fromText(const std::string &text, simdjson::dom::parser *parser = nullptr);
    nlohmann::json toJson() const;

    // Keeps the first record of each category and large category id, builds the text
    // table and both meditation maps, then sorts both category lists.
    void Process();
    void ProcessLocalization(const QString &language);
    void ProcessMeditations();

    // The text of `id`, or "[" + id + "]" when the table lacks it.
    QString GetLocKey(const QString &id) const;

    // First record with the id in the current list order, or nullptr. Found through
    // an index of the list, built again when the list has changed.
    dz::Meditation *GetMeditation(const QString &id);
    const dz::Meditation *GetMeditation(const QString &id) const;
    dz::Category *GetCategoryById(const QString &id);
    dz::Background *GetBackgroundById(const QString &id);
    const dz::Background *GetBackgroundById(const QString &id) const;

    // The indexed list, or a new empty list when the category has none.
    QList<dz::Meditation *> GetMeditationsByCategory(const dz::Category &category) const;
    QList<dz::Meditation *> GetMeditationsByLargeCategory(const dz::LargeCategory &category) const;

    // Every meditation, in catalogue order, added less than 14 days before nowUtc.
    QList<dz::Meditation *> GetNewMeditations(qint64 nowUtc);

    // Gives every playable record its addresses and offline list.
    void AttachHost(const std::shared_ptr<ITrackHost> &host);

private:
    // Position of the first record of each id, for one state of a list (its buffer
    // and length); a lookup that finds another id there builds it again.
    struct IdIndex {
        const void *data = nullptr;
        std::size_t size = 0;
        QHash<QString, std::size_t> first;
    };
    static std::optional<AppData> readText(const char *text, std::size_t size, bool padded,
                                           simdjson::dom::parser *parser);
    template<typename T>
    static void dropRepeatedIds(std::vector<T> &list, const char *what);
    template<typename T>
    static T *findById(std::vector<T> &list, IdIndex &index, const QString &id);

    IdIndex m_meditationIndex;
    IdIndex m_categoryIndex;
    IdIndex m_backgroundIndex;
};

} // namespace dz
