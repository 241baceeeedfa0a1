/*
 * Prints the loaded catalogue as one JSON object and changes the offline mark of a single
 * meditation. Both commands check their arguments, then wait in startCatalogue for start-up and an
 * initialized DataManager, and only then read or change anything. catalogueJson gathers the
 * manager's lists, turning text keys into titles and content addresses into URLs and cache paths,
 * with the small helpers above it shaping ids and missing values.
 */
#include "CliCommand.h"

#include "catalogue/DataManager.h"
#include "protocol/JsonRead.h"

namespace {

using dz::DataManager;
using dz::jsonread::toStd;
using nlohmann::json;

json pathOrNull(const std::optional<QString> &path)
{
    // Null stands for a path the catalogue did not give, so it cannot be mistaken for an empty
    // string.
    return path ? json(toStd(*path)) : json(nullptr);
}

json idList(const QList<dz::Meditation *> &meditations)
{
    // An explicit array, so that an empty list prints as [] and not as null. The pointers are
    // dereferenced unchecked and must not be null.
    json ids = json::array();
    for (const dz::Meditation *m : meditations)
        ids.push_back(toStd(m->id));
    return ids;
}

json indexJson(const QHash<QString, QList<dz::Meditation *>> &index)
{
    // An explicit object, so an empty index prints as {}. QHash has no fixed order, but nlohmann's
    // json sorts its keys, which keeps the output stable between runs.
    json out = json::object();
    for (auto it = index.constBegin(); it != index.constEnd(); ++it)
        out[toStd(it.key())] = idList(it.value());
    return out;
}

// Start-up to OnLoaded; the catalogue manager is ready once it has reported.
QCoro::Task<DataManager *> startCatalogue(dz::cli::CliContext &ctx)
{
    const bool started = co_await ctx.startUp();
    // A manager that exists but is not initialized counts as a failed start-up, so callers need to
    // test only for nullptr.
    if (!started || !DataManager::Instance || !DataManager::Instance->Initialized())
        co_return nullptr;
    co_return DataManager::Instance;
}

json catalogueJson(DataManager &data)
{
    // Taken once and used for every URL and cache path below, so that one printout rests on a
    // single set of addresses.
    const dz::ContentAddresses addresses = data.Addresses();

    json categories = json::array();
    // Categories list their meditations by id only; the details stand once, in the meditations
    // array.
    for (const dz::Category &c : data.GetCategories())
        categories.push_back({{"id", toStd(c.id)},
                              {"title", toStd(data.GetLocKey(c.TitleKey()))},
                              {"order", c.order},
                              {"showOnHome", c.showOnHome},
                              {"meditations", idList(data.GetMeditations(c))}});

    json largeCategories = json::array();
    for (const dz::LargeCategory &c : data.GetLargeCategories())
        largeCategories.push_back({{"id", toStd(c.id)},
                                   {"title", toStd(data.GetLocKey(c.TitleKey()))},
                                   {"order", c.order},
                                   {"imageUrl", toStd(c.ImageUrl(addresses))},
                                   {"cachedImagePath", pathOrNull(c.CachedImagePath(addresses))},
                                   {"meditations", idList(data.GetMeditations(c))}});

    json meditations = json::array();
    // The URL fields are plain strings, whereas the cached paths can be null. A reader should test
    // the path, not the URL, to see whether there is a local copy.
    for (const dz::Meditation &m : data.GetMeditations())
        meditations.push_back({{"id", toStd(m.id)},
                               {"title", toStd(data.GetLocKey(m.NameKey()))},
                               {"description", toStd(data.GetLocKey(m.DescriptionKey()))},
                               {"minutes", m.minutes},
                               {"unguided", m.IsUnguided()},
                               {"imageUrl", toStd(m.ImageUrl(addresses))},
                               {"cachedImagePath", pathOrNull(m.CachedImagePath(addresses))},
                               {"audioUrl", toStd(m.AudioUrl(addresses))},
                               {"cachedAudioPath", pathOrNull(m.CachedAudioPath(addresses))},
                               {"backgroundImageUrl", toStd(m.BackgroundImageUrl(addresses))},
                               {"cachedBackgroundImagePath", pathOrNull(m.CachedBackgroundImagePath(addresses))},
                               {"bannerUrl", toStd(m.BannerUrl(addresses))},
                               {"cachedBannerPath", pathOrNull(m.CachedBannerPath(addresses))},
                               {"shouldCache", m.ShouldCache()}});

    json backgrounds = json::array();
    for (const dz::Background &b : data.GetBackgrounds())
        backgrounds.push_back({{"id", toStd(b.id)},
                               {"title", toStd(data.GetLocKey(b.TitleKey()))},
                               {"imageUrl", toStd(b.ImageUrl(addresses))},
                               {"cachedImagePath", pathOrNull(b.CachedImagePath(addresses))},
                               {"audioUrl", toStd(b.AudioUrl(addresses))},
                               {"cachedAudioPath", pathOrNull(b.CachedAudioPath(addresses))}});

    json musicCategories = json::array();
    for (const dz::MusicCategory &c : data.GetMusicCatgories())
        musicCategories.push_back({{"id", toStd(c.id)}, {"title", toStd(data.GetLocKey(c.TitleKey()))}});

    json notifications = json::array();
    // Only the description is printed, so this is an array of strings and not of objects like the
    // lists above.
    for (const dz::Notification &n : data.GetNotifications())
        notifications.push_back(toStd(n.description));

    json downloads = json::array();
    // The ids are copied as they stand in the download list, without being looked up in the
    // catalogue.
    for (const QString &id : data.DownloadInfo().DownloadList)
        downloads.push_back(toStd(id));

    const std::optional<QString> version = data.CurrentVersion();
    // The arrays are moved in to spare a copy and must not be used after this. The two indexes at
    // the end come straight from the manager's data, while the lists inside the categories come
    // from GetMeditations, so both views can be compared.
    return {{"version", version ? json(toStd(*version)) : json(nullptr)},
            {"categories", std::move(categories)},
            {"largeCategories", std::move(largeCategories)},
            {"meditations", std::move(meditations)},
            {"backgrounds", std::move(backgrounds)},
            {"musicCategories", std::move(musicCategories)},
            {"notifications", std::move(notifications)},
            {"new", idList(data.GetNewMeditations())},
            {"downloads", std::move(downloads)},
            {"meditationsByCategory", indexJson(data.appData().MeditationsByCategory)},
            {"meditationsByLargeCategory", indexJson(data.appData().MeditationsByLargeCategory)}};
}

QCoro::Task<int> catalogueCommand(dz::cli::CliContext &ctx)
{
    // Checked before start-up, so a wrong call ends at once with status 2.
    if (!ctx.args.isEmpty())
        co_return ctx.fail(QStringLiteral("usage: catalogue"), 2);
    DataManager *data = co_await startCatalogue(ctx);
    if (!data)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    ctx.printJson(catalogueJson(*data));
    co_return 0;
}

// keep ID on|off sets the offline mark, keep ID alone toggles it; both print the new state.
QCoro::Task<int> keepCommand(dz::cli::CliContext &ctx)
{
    // The size is tested first because args[1] exists only with two arguments.
    const bool explicitState =
        ctx.args.size() == 2 && (ctx.args[1] == QLatin1String("on") || ctx.args[1] == QLatin1String("off"));
    // "keep ID maybe" has two arguments but no valid state, so it ends here, as do no arguments or
    // three.
    if (ctx.args.size() != 1 && !explicitState)
        co_return ctx.fail(QStringLiteral("usage: keep ID [on|off]"), 2);
    const QString id = ctx.args.first();
    DataManager *data = co_await startCatalogue(ctx);
    if (!data)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    dz::Meditation *meditation = data->GetMeditation(id);
    if (!meditation)
        co_return ctx.fail(QStringLiteral("no such meditation: %1").arg(id));
    // Without a word the target is the opposite of the present mark, so the comparison below
    // always leads to a toggle.
    const bool wanted = explicitState ? ctx.args[1] == QLatin1String("on") : !meditation->ShouldCache();
    // The mark is changed by toggling, so it must be left alone when it is already right: "on" for
    // a marked meditation would otherwise clear it. With the mark set, "off" gives wanted = false,
    // which differs, and the value returned by ToggleCacheState is printed.
    const bool keep = wanted == meditation->ShouldCache() ? wanted : meditation->ToggleCacheState();
    ctx.printJson({{"id", toStd(id)}, {"keep", keep}});
    co_return 0;
}

} // namespace

// The help text carries its own padding to line its description up with the other commands.
DZ_CLI_COMMAND("catalogue", "catalogue                print the catalogue as the screens see it", catalogueCommand);
DZ_CLI_COMMAND("keep", "keep ID [on|off]         set the offline mark of a meditation (alone: toggle)", keepCommand);
