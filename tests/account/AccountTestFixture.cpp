/*
 * Builds the account manager on a test platform and scripts the replies of a fake server. The
 * script methods only register replies by method and path, so they have to run before the requests
 * they answer; start then drives Initialize on the virtual clock.
 */
#include "AccountTestFixture.h"

dz::Platform AccountTestFixture::platform()
{
    // The platform points into this fixture, which must outlive whatever uses it.
    dz::Platform p = tp.platform();
    p.social = &social;
    p.loading = &loading;
    return p;
}

dz::AuthenticationManager &AccountTestFixture::create()
{
    // Replaces an earlier manager, so references from a former call dangle.
    manager = std::make_unique<dz::AuthenticationManager>(platform());
    return *manager;
}

void AccountTestFixture::serverUp()
{
    tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), FakeReply{200, {}, {}, "pong"});
}

void AccountTestFixture::serverDown()
{
    FakeReply refused;
    refused.transportError = true;
    tp.http.on(QStringLiteral("GET"), QStringLiteral("/ping"), refused);
}

void AccountTestFixture::anonymousRegistration(const QString &token, const QString &hash)
{
    tp.http.on(QStringLiteral("GET"), QStringLiteral("/registerAnonymous"), okWithToken(token, hash));
}

void AccountTestFixture::profile(const QByteArray &body)
{
    FakeReply reply;
    reply.body = body;
    tp.http.on(QStringLiteral("GET"), QStringLiteral("/profile"), reply);
}

std::optional<bool> AccountTestFixture::start()
{
    // A manager the test has already created is reused.
    auto &m = manager ? *manager : create();
    return run(m.Initialize());
}

std::optional<bool> AccountTestFixture::startAnonymous(const QString &token, const QString &hash,
                                                       const QByteArray &profileBody)
{
    serverUp();
    anonymousRegistration(token, hash);
    profile(profileBody);
    return start();
}

void AccountTestFixture::hashSignIn(const QString &hash, const QString &token, const QByteArray &profileBody)
{
    // Only prepares the credential and the replies; the caller still has to call start.
    tp.credentials.set(QStringLiteral("USERPASS"), hash);
    serverUp();
    tp.http.on("POST", "/loginHash", okWithToken(token));
    profile(profileBody);
}

FakeReply messageReply(const QByteArray &body, QList<QPair<QString, QString>> headers)
{
    FakeReply reply;
    reply.body = body;
    reply.headers = std::move(headers);
    return reply;
}

FakeReply okWithToken(const QString &token, std::optional<QString> hash)
{
    QList<QPair<QString, QString>> headers{{QStringLiteral("Duzuzuda-Authorization"), token}};
    // Without a hash the header is left out, not sent empty.
    if (hash)
        headers.append({QStringLiteral("Duzuzuda-Hash"), *hash});
    return messageReply(R"({"message":"","status":0})", headers);
}

QStringList requestLine(const TestPlatform &tp)
{
    QStringList out;
    // Gives entries such as "GET /ping", without host or query.
    for (const auto &r : tp.http.requests())
        out.append(r.method + QLatin1Char(' ') + r.url.path());
    return out;
}
