#pragma once
#include <QString>
#include <optional>

namespace dz::server {

struct VerifiedIdentity {
    QString subject; // stable id of the person at the provider, e.g. "dev:alice"
    std::optional<QString> email;
};

// Checks a social sign-in access token with whoever issued it. A token that cannot be
// checked is refused: there is no "accept when unsure".
class IdentityVerifier {
public:
    virtual ~IdentityVerifier() = default;
    virtual std::optional<VerifiedIdentity> verify(const QString &accessToken, qint64 now) = 0;
};

} // namespace dz::server
