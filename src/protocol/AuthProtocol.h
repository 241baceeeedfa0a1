#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>

namespace dz {

// Endpoints of the account server, appended to its base address.
inline constexpr char AUTH_SERVER_PING_PATH[] = "/ping";
inline constexpr char AUTH_SERVER_REGISTERANONYMOUS_PATH[] = "/registerAnonymous";
inline constexpr char AUTH_SERVER_HASH_LOGIN_PATH[] = "/loginHash";
inline constexpr char AUTH_SERVER_LOGIN_PATH[] = "/login";
inline constexpr char AUTH_SERVER_FACEBOOK_LOGIN_PATH[] = "/loginFacebook";
inline constexpr char AUTH_SERVER_REGISTER_PATH[] = "/register";
inline constexpr char AUTH_SERVER_PROFILE_PATH[] = "/profile";
inline constexpr char AUTH_SERVER_SAVE_FAVORITES_PATH[] = "/saveFavorites";
inline constexpr char AUTH_SERVER_LOGOUT_PATH[] = "/logout";
inline constexpr char AUTH_SERVER_RESET_PASSWORD_PATH[] = "/resetPassword";
inline constexpr char AUTH_SERVER_CHANGE_PASSWORD_PATH[] = "/changePassword";

// Request header carrying "Bearer " + server token.
inline constexpr char AUTHORIZATION_HEADER[] = "Authorization";
// Response headers: the server token, and the hash credential for later sign-ins.
inline constexpr char AUTH_TOKEN_HEADER[] = "Duzuzuda-Authorization";
inline constexpr char AUTH_HASH_HEADER[] = "Duzuzuda-Hash";

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The authorization header set: empty when there is no token (null or empty),
// otherwise exactly "Authorization: Bearer <token>".
HeaderList GenerateHeaders(const QString &token);

// "/changePassword/" + the reset identifier as one path segment: every character
// outside the unreserved set is percent-encoded, so an identifier taken from a link
// cannot add a query or further segments. std::nullopt for an identifier that is
// empty, "." or "..", which would name a different path once dot segments are resolved.
std::optional<QString> changePasswordPath(const QString &identifier);

// Base address + path, with the path's percent-encoding kept as built.
QUrl endpointUrl(const QString &baseUrl, const QString &path);

} // namespace dz
