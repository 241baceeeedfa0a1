/*
 * Gives a screen test its world: a catalogue and a profile are written as stored files, the real
 * managers start on them, and the screen flow gets services that point back into this fixture. A
 * test edits catalogue and sets offline before the starts, because startCatalogue serialises the
 * JSON once and services() copies the offline and connection pointers when startScreens calls it.
 * pictureFor is looked up at each fetch, so it can still change later.
 */
#include "ScreensFixture.h"

#include "catalogue/model/AppDataContainer.h"
#include "core/ApplicationLoader.h"
#include "media/OfflineDownloads.h"
#include "protocol/client/ServerConnection.h"
#include "StandInScreens.h"
#include "screens/SelectMeditationPanel.h"

#include <QDateTime>
#include <QTest>

using nlohmann::json;

ScreensFixture::ScreensFixture() : m_now(QDateTime::currentSecsSinceEpoch())
{
    // All six sections exist as empty arrays, so a test fills in just those it needs.
    catalogue = {{"Meditations", json::array()}, {"Categories", json::array()},      {"LargeCategories", json::array()},
                 {"Backgrounds", json::array()}, {"MusicCategories", json::array()}, {"Localization", json::array()}};
    pictureFor = [](const QString &) {
        QImage image(1024, 640, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(90, 120, 160));
        return dz::Texture::owned(image);
    };
    FakeReply refused;
    refused.transportError = true;
    tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), refused);
    connection = std::make_unique<dz::ServerConnection>(&tp.http, tp.config.serverUrl, &tp.loop, [] { return true; });
}

ScreensFixture::~ScreensFixture()
{
    // The screens go first, since their services point at connection, fetched and pictureFor.
    // Implicit destruction would run against declaration order and drop those three before the
    // screens.
    screens.reset();
    account.reset();
    data.reset();
    connection.reset();
}

json ScreensFixture::meditation(const QString &id, const QStringList &categories, int minutes, qint64 addedSecondsAgo)
{
    json order = json::array();
    json cats = json::array();
    for (int i = 0; i < categories.size(); ++i) {
        cats.push_back(categories[i].toStdString());
        order.push_back(i);
    }
    // The id in lower case names the files: "A1" gives fileName a1 and background a1.jpg.
    return {{"id", id.toStdString()},
            {"categories", cats},
            {"categoriesOrder", order},
            {"fileName", id.toLower().toStdString()},
            {"background", id.toLower().toStdString() + ".jpg"},
            {"minutes", minutes},
            {"addedTimestamp", QDateTime::currentSecsSinceEpoch() - addedSecondsAgo}};
}

void ScreensFixture::startCatalogue(bool online)
{
    const std::string text = catalogue.dump();
    QVERIFY(tp.dataDir.writeText(QStringLiteral("appdata.json"),
                                 QString::fromStdString(dz::AppDataContainer::StoredText(
                                     dz::AppDataContainer{QStringLiteral("test"), QStringLiteral("1"), text}))));
    data = std::make_unique<dz::DataManager>(tp.platform());
    QCoro::Task<bool> task = data->Initialize();
    QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 60));
    QVERIFY(data->Initialized());
    // Set after Initialize, so the flag holds what the test asked for.
    data->setOnline(online);
}

void ScreensFixture::startAccount(const QStringList &favorites)
{
    json profile = {{"email", "kim@example.org"}, {"anonymous", false}, {"favoriteMeditations", json::array()}};
    for (const QString &id : favorites)
        profile["favoriteMeditations"].push_back(id.toStdString());
    QVERIFY(tp.dataDir.writeText(QStringLiteral("profile.json"), QString::fromStdString(profile.dump())));
    account = std::make_unique<dz::AuthenticationManager>(tp.platform());
    QCoro::Task<bool> task = account->Initialize();
    QVERIFY(tp.loop.advanceUntil([&] { return task.isReady(); }, 120));
    QVERIFY(account->Favorites().has_value());
}

dz::ScreenServices ScreensFixture::services()
{
    dz::ScreenServices s;
    s.frames = &tp.loop;
    s.settings = &tp.settings;
    s.tasks = &tp.tasks;
    // The time is the one taken at construction and stands still while virtual time runs.
    s.nowUtc = [this] { return m_now; };
    s.offline = offline;
    s.connection = connection.get();
    s.fetchImage = [this](QString url, QString) -> QCoro::Task<dz::Texture> {
        // Noted before the picture is made, so fetched counts requests, with repeats.
        fetched.append(url);
        co_return pictureFor(url);
    };
    return s;
}

dz::UserInterfaceManager &ScreensFixture::startScreens(dz::ScreenTemplates templates)
{
    // As the composition root does: a mark flipped anywhere reaches the downloads' views.
    if (offline && data)
        QObject::connect(data.get(), &dz::DataManager::DownloadListChanged, offline,
                         &dz::OfflineDownloads::MarkChanged);
    screens = std::make_unique<dz::UserInterfaceManager>(services(), dz::withStandIns(std::move(templates)));
    QCoro::Task<bool> task = screens->Initialize();
    // QVERIFY returns without a value, which this function cannot do, hence the void lambda. No
    // frame runs before it: Initialize has to finish at once.
    [&] { QVERIFY(task.isReady()); }();
    return *screens;
}

dz::UserInterfaceManager &ScreensFixture::startToNavigation(bool termsAccepted)
{
    if (termsAccepted)
        tp.settings.setInt(dz::UserInterfaceManager::TERMS_ACCEPTED, 1);
    // A catalogue the test has started is kept, which is how startCatalogue(false) beforehand
    // gives an offline start.
    if (!data)
        startCatalogue();
    startScreens();
    screens->LoadScreens();
    run(2.5);
    return *screens;
}
