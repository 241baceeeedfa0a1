#include "CliCommand.h"

#include "catalogue/DataManager.h"

namespace {

using nlohmann::json;
using dz::DataManager;

std::string utf8(const QString &s)
{
    return s.toStdString();
}

json pathOrNull(const std::optional<QString> &path)
{
    return path ? json(utf8(*path)) : json(nullptr);
}

json idList(const QList<dz::Meditation *> &meditations)
{
    json ids = json::array();
    for (const dz::Meditation *m : meditations)
        ids.push_back(utf8(m->id));
    return ids;
}

json indexJson(const QHash<QString, QList<dz::Meditation *>> &index)
{
    json out = json::object();
    for (auto it = index.constBegin(); it != index.constEnd(); ++it)
        out[utf8(it.key())] = idList(it.value());
    return out;
}

// Start-up to OnLoaded; the catalogue manager is ready once it has reported.
QCoro::Task<DataManager *> startCatalogue(dz::cli::CliContext &ctx)
{
    const bool started = co_await ctx.startUp();
    if (!started || !DataManager::Instance || !DataManager::Instance->Initialized())
        co_return nullptr;
    co_return DataManager::Instance;
}

json catalogueJson(DataManager &data)
{
    const dz::ContentAddresses addresses = data.Addresses();

    json categories = json::array();
    for (const dz::Category &c : data.GetCategories())
        categories.push_back({{"id", utf8(c.id)},
                              {"title", utf8(data.GetLocKey(c.TitleKey()))},
                              {"order", c.order},
                              {"showOnHome", c.showOnHome},
                              {"meditations", idList(data.GetMeditations(c))}});

    json largeCategories = json::array();
    for (const dz::LargeCategory &c : data.GetLargeCategories())
        largeCategories.push_back({{"id", utf8(c.id)},
                                   {"title", utf8(data.GetLocKey(c.TitleKey()))},
                                   {"order", c.order},
                                   {"imageUrl", utf8(c.ImageUrl(addresses))},
                                   {"cachedImagePath", pathOrNull(c.CachedImagePath(addresses))},
                                   {"meditations", idList(data.GetMeditations(c))}});

    json meditations = json::array();
    for (const dz::Meditation &m : data.GetMeditations())
        meditations.push_back({{"id", utf8(m.id)},
                               {"title", utf8(data.GetLocKey(m.NameKey()))},
                               {"description", utf8(data.GetLocKey(m.DescriptionKey()))},
                               {"minutes", m.minutes},
                               {"unguided", m.IsUnguided()},
                               {"imageUrl", utf8(m.ImageUrl(addresses))},
                               {"cachedImagePath", pathOrNull(m.CachedImagePath(addresses))},
                               {"audioUrl", utf8(m.AudioUrl(addresses))},
                               {"cachedAudioPath", pathOrNull(m.CachedAudioPath(addresses))},
                               {"backgroundImageUrl", utf8(m.BackgroundImageUrl(addresses))},
                               {"cachedBackgroundImagePath", pathOrNull(m.CachedBackgroundImagePath(addresses))},
                               {"bannerUrl", utf8(m.BannerUrl(addresses))},
                               {"cachedBannerPath", pathOrNull(m.CachedBannerPath(addresses))},
                               {"shouldCache", m.ShouldCache()}});

    json backgrounds = json::array();
    for (const dz::Background &b : data.GetBackgrounds())
        backgrounds.push_back({{"id", utf8(b.id)},
                               {"title", utf8(data.GetLocKey(b.TitleKey()))},
                               {"imageUrl", utf8(b.ImageUrl(addresses))},
                               {"cachedImagePath", pathOrNull(b.CachedImagePath(addresses))},
                               {"audioUrl", utf8(b.AudioUrl(addresses))},
                               {"cachedAudioPath", pathOrNull(b.CachedAudioPath(addresses))}});

    json musicCategories = json::array();
    for (const dz::MusicCategory &c : data.GetMusicCatgories())
        musicCategories.push_back({{"id", utf8(c.id)}, {"title", utf8(data.GetLocKey(c.TitleKey()))}});

    json notifications = json::array();
    for (const dz::Notification &n : data.GetNotifications())
        notifications.push_back(utf8(n.description));

    json downloads = json::array();
    for (const QString &id : data.downloadInfo().DownloadList)
        downloads.push_back(utf8(id));

    const std::optional<QString> version = data.CurrentVersion();
    return {{"version", version ? json(utf8(*version)) : json(nullptr)},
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
    if (!ctx.args.isEmpty())
        co_return ctx.fail(QStringLiteral("usage: catalogue"), 2);
    DataManager *data = co_await startCatalogue(ctx);
    if (!data)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    ctx.printJson(catalogueJson(*data));
    co_return 0;
}

QCoro::Task<int> keepCommand(dz::cli::CliContext &ctx)
{
    if (ctx.args.size() != 1)
        co_return ctx.fail(QStringLiteral("usage: keep ID"), 2);
    const QString id = ctx.args.first();
    DataManager *data = co_await startCatalogue(ctx);
    if (!data)
        co_return ctx.fail(QStringLiteral("start-up failed"));
    dz::Meditation *meditation = data->GetMeditation(id);
    if (!meditation)
        co_return ctx.fail(QStringLiteral("unknown meditation id: %1").arg(id), 3);
    const bool keep = meditation->ToggleCacheState();
    ctx.printJson({{"id", utf8(id)}, {"keep", keep}});
    co_return 0;
}

} // namespace

DZ_CLI_COMMAND("catalogue", "catalogue                print the catalogue as the screens see it", catalogueCommand);
DZ_CLI_COMMAND("keep", "keep ID                  toggle the offline mark of a meditation", keepCommand);
