/*
 * Issues and checks access tokens of the form "dzdev.", claims, ".", MAC, with claims and MAC in
 * unpadded URL-safe Base64. issue() and verify() compute over the same bytes, prefix included,
 * with the one key in m_key, so no list of issued tokens is needed. A token holds only for a
 * provider with the same key, and until its expiry time.
 */
#include "DevIdentityProvider.h"

#include "Secrets.h"

#include <QFile>
#include <nlohmann/json.hpp>
#include <sodium.h>

namespace dz::server {

namespace {
const QByteArray prefix = QByteArrayLiteral("dzdev.");
constexpr auto urlSafe = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
} // namespace

DevIdentityProvider::DevIdentityProvider() : m_key(crypto_auth_KEYBYTES, Qt::Uninitialized)
{
    crypto_auth_keygen(reinterpret_cast<unsigned char *>(m_key.data()));
}

// The key must be crypto_auth_KEYBYTES long: libsodium gets a bare pointer and cannot check the
// length.
DevIdentityProvider::DevIdentityProvider(QByteArray key) : m_key(std::move(key))
{ }

// On failure the reason is written through `error`, which must not be null.
std::unique_ptr<DevIdentityProvider> DevIdentityProvider::fromKeyFile(const QString &keyFile, QString *error)
{
    QFile file(keyFile);
    if (!file.exists()) {
        QByteArray key(crypto_auth_KEYBYTES, Qt::Uninitialized);
        crypto_auth_keygen(reinterpret_cast<unsigned char *>(key.data()));
        // NewOnly makes the open fail if the file has appeared since the check above, so an
        // existing key is not overwritten.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            file.write(key) != key.size() || !file.flush()) {
            *error = QStringLiteral("cannot write the identity key file %1").arg(keyFile);
            return nullptr;
        }
        return std::unique_ptr<DevIdentityProvider>(new DevIdentityProvider(key));
    }
    if (file.permissions() &
        (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther)) {
        *error = QStringLiteral("the identity key file %1 must be readable by its owner only").arg(keyFile);
        return nullptr;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the identity key file %1").arg(keyFile);
        return nullptr;
    }
    // Asking for one byte more than a key exposes a file that is too long; a plain key-sized read
    // would accept its first part.
    QByteArray key = file.read(crypto_auth_KEYBYTES + 1);
    if (key.size() != crypto_auth_KEYBYTES) {
        *error = QStringLiteral("the identity key file %1 does not hold a key").arg(keyFile);
        return nullptr;
    }
    return std::unique_ptr<DevIdentityProvider>(new DevIdentityProvider(std::move(key)));
}

DevIdentityProvider::~DevIdentityProvider()
{
    // sodium_memzero is used because a compiler may drop an ordinary memset on memory about to be
    // freed.
    sodium_memzero(m_key.data(), size_t(m_key.size()));
}

QByteArray DevIdentityProvider::mac(const QByteArray &signedPart) const
{
    QByteArray out(crypto_auth_BYTES, Qt::Uninitialized);
    crypto_auth(reinterpret_cast<unsigned char *>(out.data()),
                reinterpret_cast<const unsigned char *>(signedPart.constData()), size_t(signedPart.size()),
                reinterpret_cast<const unsigned char *>(m_key.constData()));
    return out;
}

QString DevIdentityProvider::issue(const QString &user, const std::optional<QString> &email, qint64 now) const
{
    // The expiry is absolute: issued at 1000, a token carries 4600 and is refused from 4600 on.
    nlohmann::json claims = {{"sub", user.toStdString()}, {"exp", now + TOKEN_LIFETIME_SECONDS}};
    if (email)
        claims["email"] = email->toStdString();
    const QByteArray signedPart = prefix + QByteArray::fromStdString(claims.dump()).toBase64(urlSafe);
    return QString::fromLatin1(signedPart + '.' + mac(signedPart).toBase64(urlSafe));
}

std::optional<VerifiedIdentity> DevIdentityProvider::verify(const QString &accessToken, qint64 now)
{
    const QByteArray token = accessToken.toLatin1();
    // URL-safe Base64 has no dot, so the last one starts the MAC. In "dzdev.abc" that is the
    // prefix's own dot at index 5, and the token is refused; index 6 would mean empty claims.
    const qsizetype dot = token.lastIndexOf('.');
    if (!token.startsWith(prefix) || dot <= prefix.size())
        return std::nullopt;
    const QByteArray signedPart = token.left(dot);
    const auto signature = QByteArray::fromBase64Encoding(token.mid(dot + 1), urlSafe);
    // The size is checked first because crypto_auth_verify reads a fixed number of bytes. The
    // claims are parsed only after the MAC matches.
    if (!signature || signature.decoded.size() != crypto_auth_BYTES ||
        crypto_auth_verify(reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                           reinterpret_cast<const unsigned char *>(signedPart.constData()), size_t(signedPart.size()),
                           reinterpret_cast<const unsigned char *>(m_key.constData())) != 0)
        return std::nullopt;

    const auto payload = QByteArray::fromBase64Encoding(signedPart.mid(prefix.size()), urlSafe);
    if (!payload)
        return std::nullopt;
    // With exceptions turned off, bad JSON gives a discarded value, which fails is_object() below.
    // Presence and type are tested before each read, as get() throws on a wrong type.
    const nlohmann::json claims = nlohmann::json::parse(payload.decoded.toStdString(), nullptr, false);
    if (!claims.is_object() || !claims.contains("sub") || !claims["sub"].is_string() || !claims.contains("exp") ||
        !claims["exp"].is_number_integer() || claims["exp"].get<qint64>() <= now)
        return std::nullopt;
    VerifiedIdentity identity;
    // The "dev:" prefix marks the subject as coming from this provider: "ann" becomes "dev:ann".
    identity.subject = QStringLiteral("dev:") + QString::fromStdString(claims["sub"].get<std::string>());
    if (claims.contains("email") && claims["email"].is_string())
        identity.email = QString::fromStdString(claims["email"].get<std::string>());
    return identity;
}

} // namespace dz::server
