/*
 * Builds a started DataManager from a catalogue file written into the fake data directory, so
 * reminder tests get known texts without a server.
 */
#include "RemindersFixture.h"

#include "catalogue/model/AppDataContainer.h"

#include <QTest>

using nlohmann::json;

RemindersFixture::RemindersFixture(const QStringList &texts, const QString &isoLocal, const QByteArray &zone)
{
    tp.clock.setLocal(isoLocal, zone);
    json notifications = json::array();
    for (int i = 0; i < texts.size(); ++i)
        notifications.push_back({{"id", "t" + std::to_string(i)}, {"description", texts[i].toStdString()}});
    const json doc = {{"Meditations", json::array()}, {"Notifications", notifications}};
    // The file has to exist before Initialize() runs, because with /ping refused the stored
    // catalogue is the source left to read.
    tp.dataDir.writeText(QStringLiteral("appdata.json"),
                         QString::fromStdString(dz::AppDataContainer::StoredText(
                             dz::AppDataContainer{QStringLiteral("d"), QStringLiteral("1"), doc.dump()})));
    FakeReply refused;
    refused.transportError = true;
    tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), refused);
    data = std::make_unique<dz::DataManager>(tp.platform());
    QCoro::Task<bool> started = data->Initialize();
    // Initialize() is asynchronous; the loop is advanced here until it is done, at most 30 seconds
    // of loop time.
    tp.loop.advanceUntil([&] { return started.isReady(); }, 30);
    Q_ASSERT(data->Initialized());
}

RemindersFixture::~RemindersFixture() = default;
