#pragma once
#include "ServerFixture.h"

#include <QtTest>
#include <nlohmann/json.hpp>

// Each suite runs on the backend named by the environment (see backendFromEnvironment);
// CTest registers it twice, once per backend, and the PostgreSQL run skips without a cluster.
#define DZ_SERVER_TEST_MAIN(TestClass)                                                         \
    int main(int argc, char *argv[])                                                           \
    {                                                                                          \
        QCoreApplication app(argc, argv);                                                      \
        TestClass test(dz::server::test::backendFromEnvironment());                            \
        return QTest::qExec(&test, argc, argv);                                                \
    }

namespace dz::server::test {

inline nlohmann::json bodyJson(const HttpResult &r)
{
    return nlohmann::json::parse(r.body.toStdString(), nullptr, false);
}

inline int messageStatus(const HttpResult &r)
{
    const nlohmann::json j = bodyJson(r);
    return j.is_object() && j.contains("status") ? j["status"].get<int>() : -1;
}

inline QStringList errorTexts(const HttpResult &r)
{
    QStringList texts;
    const nlohmann::json j = bodyJson(r);
    if (j.is_object() && j.contains("errors"))
        for (const auto &e : j["errors"])
            texts.append(QString::fromStdString(e["message"].get<std::string>()));
    return texts;
}

} // namespace dz::server::test
