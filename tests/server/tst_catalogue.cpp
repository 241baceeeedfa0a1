#include "ServerTestMain.h"
#include "catalogue/model/AppDataResponse.h"

using namespace dz::server;
using namespace dz::server::test;

namespace {

nlohmann::json catalogue(int generation)
{
    nlohmann::json doc = {
        {"Meditations",
         {{{"id", "calm"},
           {"fileName", "calm_breath"},
           {"categories", {"BASICS"}},
           {"categoriesOrder", {1}},
           {"minutes", 10},
           {"addedTimestamp", 1700000000}},
          {{"id", "rain"}, {"fileName", "soft rain"}, {"categories", {"MUSIC"}}, {"categoriesOrder", {1}}},
          {{"id", "drift"},
           {"fileName", "drift"},
           {"largeCategory", "UNGUIDED"},
           {"categories", nlohmann::json::array()},
           {"addedTimestamp", -3 * 86400}}}},
        {"Categories", {{{"id", "BASICS"}, {"order", 1}, {"showOnHome", true}}}},
        {"Localization", {{{"id", "MED_NAME_calm"}, {"english", "Calm"}}}}};
    if (generation >= 2) {
        doc["Meditations"].push_back(
            {{"id", "focus"}, {"fileName", "focus"}, {"categories", {"BASICS"}}, {"categoriesOrder", {2}}});
        doc["Localization"][0]["english"] = "Calm breathing";
    }
    if (generation >= 3) {
        doc["Meditations"].erase(0);
        doc["Categories"].push_back({{"id", "SLEEPY"}, {"order", 2}, {"showOnHome", false}});
    }
    return doc;
}

QByteArray text(const nlohmann::json &doc)
{
    return QByteArray::fromStdString(doc.dump());
}

} // namespace

// Catalogue versions: publishing, what "/data/retrieve" answers for each client version, and
// the meditation audio address.
class CatalogueTest : public QObject {
    Q_OBJECT
public:
    explicit CatalogueTest(Backend backend) : m_backend(backend) { }

private:
    Backend m_backend;
    std::unique_ptr<ServerFixture> fx;

    nlohmann::json retrieve(const QString &query = {})
    {
        const HttpResult r = fx->get("/data/retrieve" + query);
        [&] { QCOMPARE(r.status, 200); }();
        return bodyJson(r);
    }
    static nlohmann::json documentOf(const nlohmann::json &reply)
    {
        return nlohmann::json::parse(reply["appData"]["json"].get<std::string>());
    }
    QString audioAddress(const QString &id, const QByteArray &token)
    {
        const nlohmann::json m = bodyJson(fx->get("/meditation-url/" + id, ServerFixture::bearer(token)));
        return m["status"] == 0 ? QString::fromStdString(m["message"].get<std::string>()) : QString();
    }

private slots:
    void initTestCase()
    {
        if (const QString why = backendUnavailable(m_backend); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void init()
    {
        fx = std::make_unique<ServerFixture>(m_backend);
        QVERIFY2(fx->ok(), qPrintable(fx->error()));
    }
    void cleanup()
    {
        if (fx)
            QCOMPARE(fx->repliesWithoutLength, 0);
        fx.reset();
    }

    void nothingPublishedYet()
    {
        const nlohmann::json reply = retrieve();
        QVERIFY(!reply.contains("appData"));
        QVERIFY(reply["patches"].empty());
    }

    void versionsAreNewAndUrlSafe()
    {
        QSet<QString> seen;
        for (int i = 0; i < 5; ++i) {
            const QString version = fx->publish(text(catalogue(1)));
            QVERIFY(!version.isEmpty());
            QVERIFY2(!seen.contains(version), qPrintable(version));
            seen.insert(version);
            static const QRegularExpression urlSafe("^[A-Za-z0-9._~-]+$");
            QVERIFY2(urlSafe.match(version).hasMatch(), qPrintable(version));
        }
    }

    void wholeCatalogueForNoOrUnknownVersion_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("no query") << "";
        QTest::newRow("empty version") << "?version=";
        QTest::newRow("unknown version") << "?version=never-published";
    }
    void wholeCatalogueForNoOrUnknownVersion()
    {
        QFETCH(QString, query);
        fx->publish(text(catalogue(1)));
        const QString latest = fx->publish(text(catalogue(2)));
        const nlohmann::json reply = retrieve(query);
        QVERIFY(reply.contains("appData"));
        QCOMPARE(QString::fromStdString(reply["appData"]["version"].get<std::string>()), latest);
        QCOMPARE(QString::fromStdString(reply["version"].get<std::string>()), latest);
        QVERIFY(reply["appData"]["id"].is_string());
        QCOMPARE(documentOf(reply)["Meditations"].size(), size_t(4));
        QVERIFY(!reply.contains("patches") || reply["patches"].empty());

        // The app's reader takes the container as sent.
        const dz::AppDataResponse read = dz::AppDataResponse::fromJson(reply);
        QVERIFY(read.appData);
        QCOMPARE(read.appData->version.value(), latest);
        QCOMPARE(nlohmann::json::parse(read.appData->json.value()), documentOf(reply));
    }

    void latestVersionGetsNothingToDo()
    {
        fx->publish(text(catalogue(1)));
        const QString latest = fx->publish(text(catalogue(2)));
        const nlohmann::json reply = retrieve("?version=" + latest);
        QVERIFY(!reply.contains("appData"));
        QVERIFY(reply["patches"].is_array() && reply["patches"].empty());
        QCOMPARE(QString::fromStdString(reply["version"].get<std::string>()), latest);
    }

    void olderVersionGetsThePatchesInOrder()
    {
        const QString v1 = fx->publish(text(catalogue(1)));
        nlohmann::json client = documentOf(retrieve()); // what a client on v1 holds
        const QString v2 = fx->publish(text(catalogue(2)));
        const QString v3 = fx->publish(text(catalogue(3)));

        const nlohmann::json reply = retrieve("?version=" + v1);
        QVERIFY(!reply.contains("appData"));
        QCOMPARE(QString::fromStdString(reply["version"].get<std::string>()), v3);
        const nlohmann::json patches = reply["patches"];
        QCOMPARE(patches.size(), size_t(2));
        QCOMPARE(QString::fromStdString(patches[0]["fromVersion"].get<std::string>()), v1);
        QCOMPARE(QString::fromStdString(patches[0]["toVersion"].get<std::string>()), v2);
        QCOMPARE(QString::fromStdString(patches[1]["fromVersion"].get<std::string>()), v2);
        QCOMPARE(QString::fromStdString(patches[1]["toVersion"].get<std::string>()), v3);
        QVERIFY(patches[0]["id"].is_string());

        // Applied in order, the patches give exactly what a fresh download gives.
        for (const auto &p : patches)
            client.patch_inplace(nlohmann::json::parse(p["patch"].get<std::string>()));
        QCOMPARE(client, documentOf(retrieve()));

        QCOMPARE(retrieve("?version=" + v2)["patches"].size(), size_t(1));
    }

    void publishKeepsAddedTimestamps()
    {
        const qint64 firstPublish = fx->now;
        fx->publish(text(catalogue(1)));
        fx->advance(86400 * 20);
        fx->publish(text(catalogue(2)));
        const nlohmann::json doc = documentOf(retrieve());
        QHash<QString, qint64> stamps;
        for (const auto &m : doc["Meditations"])
            stamps.insert(QString::fromStdString(m["id"].get<std::string>()), m["addedTimestamp"].get<qint64>());
        QCOMPARE(stamps.value("calm"), qint64(1700000000)); // given in the file
        QCOMPARE(stamps.value("rain"), firstPublish); // new at the first publish, kept since
        QCOMPARE(stamps.value("drift"), firstPublish - 3 * 86400); // "three days before", then kept
        QCOMPARE(stamps.value("focus"), fx->now); // new at the second
    }

    void publishRefusesANonObject()
    {
        QVERIFY(fx->publish("[1, 2, 3]").isEmpty());
        QVERIFY(!retrieve().contains("appData"));
    }

    void meditationUrlGivesTheAudioAddress_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("guided") << "calm"
                                << "/quietfern-audio/meditations/calm_breath.mp3";
        QTest::newRow("music category") << "rain"
                                        << "/quietfern-audio/backgrounds/soft%20rain.mp3";
        QTest::newRow("unguided large category") << "drift"
                                                 << "/quietfern-audio/backgrounds/drift.mp3";
    }
    void meditationUrlGivesTheAudioAddress()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        fx->publish(text(catalogue(1)));
        const auto [token, hash] = fx->anonymous();
        QCOMPARE(audioAddress(id, token), fx->server().baseUrl() + path);
    }

    void meditationUrlUsesThePublicContentAddress()
    {
        ServerFixture::Options options;
        options.publicContentUrl = "https://content.example.org/store";
        fx = std::make_unique<ServerFixture>(m_backend, options);
        QVERIFY(fx->ok());
        fx->publish(text(catalogue(1)));
        const auto [token, hash] = fx->anonymous();
        QCOMPARE(audioAddress("calm", token),
                 QString("https://content.example.org/store/quietfern-audio/meditations/calm_breath.mp3"));
    }

    void meditationUrlRefusals_data()
    {
        QTest::addColumn<QString>("authorization"); // "own": a live account's token
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("status");
        QTest::newRow("no token") << ""
                                  << "focus" << 2;
        QTest::newRow("unknown token") << "not-a-token"
                                       << "focus" << 2;
        QTest::newRow("no token, empty id") << ""
                                            << "" << 2;
        QTest::newRow("unknown id") << "own"
                                    << "nope" << 1;
        QTest::newRow("empty id") << "own"
                                  << "" << 1;
        QTest::newRow("removed in the latest version") << "own"
                                                       << "calm" << 1;
    }
    void meditationUrlRefusals()
    {
        QFETCH(QString, authorization);
        QFETCH(QString, id);
        QFETCH(int, status);
        fx->publish(text(catalogue(1)));
        fx->publish(text(catalogue(3))); // drops "calm", keeps "focus"
        const auto [token, hash] = fx->anonymous();
        const HttpResult r = fx->get("/meditation-url/" + id, authorizationFor(authorization, token));
        QCOMPARE(r.status, 200);
        QCOMPARE(messageStatus(r), status);
    }

    void meditationUrlForIdsThatNeedEncoding_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("space") << "deep calm";
        QTest::newRow("percent sign") << "calm 100%";
        QTest::newRow("slash") << "sleep/night";
        QTest::newRow("non-ASCII") << QString::fromUtf8("ruhe-ü");
    }
    void meditationUrlForIdsThatNeedEncoding()
    {
        // The app encodes the id as one path segment; the server finds the meditation by the id itself.
        QFETCH(QString, id);
        nlohmann::json doc = catalogue(1);
        doc["Meditations"].push_back(
            {{"id", id.toStdString()}, {"fileName", "odd"}, {"categories", {"BASICS"}}, {"categoriesOrder", {9}}});
        fx->publish(text(doc));
        const auto [token, hash] = fx->anonymous();
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(id));
        QCOMPARE(audioAddress(encoded, token), fx->server().baseUrl() + "/quietfern-audio/meditations/odd.mp3");
        QCOMPARE(audioAddress(QString::fromLatin1(QUrl::toPercentEncoding(id + "x")), token), QString());
    }

    void aPublishWhileRunningIsSeen()
    {
        const auto [token, hash] = fx->anonymous();
        fx->publish(text(catalogue(1)));
        QVERIFY(!audioAddress("calm", token).isEmpty());
        QVERIFY(audioAddress("focus", token).isEmpty());
        const QString v3 = fx->publish(text(catalogue(3)));
        QCOMPARE(QString::fromStdString(retrieve()["version"].get<std::string>()), v3);
        QVERIFY(!audioAddress("focus", token).isEmpty());
        QVERIFY(audioAddress("calm", token).isEmpty());
    }
};

DZ_SERVER_TEST_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
