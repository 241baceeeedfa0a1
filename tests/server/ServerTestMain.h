#pragma once
#include "ServerFixture.h"
#include "protocol/Message.h"

#include <QtTest>
#include <nlohmann/json.hpp>

// Each suite runs on the backend named by the environment (see backendFromEnvironment);
// CTest registers it twice, once per backend, and the PostgreSQL run skips without a cluster.
#define DZ_SERVER_TEST_MAIN(TestClass)                                                                                 \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        QCoreApplication app(argc, argv);                                                                              \
        TestClass test(dz::server::test::backendFromEnvironment());                                                    \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }

namespace dz::server::test {

inline nlohmann::json bodyJson(const HttpResult &r)
{
    return nlohmann::json::parse(r.body.toStdString(), nullptr, false);
}

// Replies are read with the app's own Message reader, so the tests see what the app sees.
inline int messageStatus(const HttpResult &r)
{
    const auto message = dz::Message::fromBody(r.body);
    return message ? int(message->status) : -1;
}

inline QStringList errorTexts(const HttpResult &r)
{
    QStringList texts;
    if (const auto message = dz::Message::fromBody(r.body); message && message->errors)
        for (const auto &e : *message->errors)
            texts.append(e.message);
    return texts;
}

// Request headers for a table row's "authorization" column: empty for none, "own" for the
// row's live token, anything else sent as the bearer token itself.
inline ServerFixture::Headers authorizationFor(const QString &which, const QByteArray &ownToken)
{
    if (which.isEmpty())
        return {};
    return ServerFixture::bearer(which == QLatin1String("own") ? ownToken : which.toLatin1());
}

} // namespace dz::server::test
