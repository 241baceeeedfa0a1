/*
 * Builds the authorization header and request addresses as plain values; it sends nothing.
 */
#include "AuthProtocol.h"

namespace dz {

HeaderList GenerateHeaders(const QString &token)
{
    if (token.isEmpty())
        return {};
    return {{QByteArray(AUTHORIZATION_HEADER), QByteArrayLiteral("Bearer ") + token.toUtf8()}};
}

std::optional<QString> changePasswordPath(const QString &identifier)
{
    if (identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        return std::nullopt;
    // An identifier "a/b?c" gives "/changePassword/a%2Fb%3Fc". The encoded bytes are pure ASCII,
    // so Latin-1 loses nothing.
    return QLatin1String(AUTH_SERVER_CHANGE_PASSWORD_PATH) + QLatin1Char('/') +
        QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

QUrl endpointUrl(const QString &baseUrl, const QString &path)
{
    // Strict mode yields an invalid QUrl for malformed input instead of repairing it.
    return QUrl(baseUrl + path, QUrl::StrictMode);
}

} // namespace dz
