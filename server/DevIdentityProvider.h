#pragma once
#include "IdentityVerifier.h"

#include <QByteArray>

namespace dz::server {

// A stand-in identity provider for running the social sign-in flow on one machine. It
// issues signed access tokens ("/dev-identity/token?user=NAME[&email=ADDRESS]") and checks
// them. Its key lives only in this process, so its tokens end with the server. Off unless
// the server is started with --dev-identity-provider.
class DevIdentityProvider final : public IdentityVerifier {
public:
    static constexpr qint64 TOKEN_LIFETIME_SECONDS = 3600;

    DevIdentityProvider();
    ~DevIdentityProvider() override;

    QString issue(const QString &user, const std::optional<QString> &email, qint64 now) const;
    std::optional<VerifiedIdentity> verify(const QString &accessToken, qint64 now) override;

private:
    QByteArray mac(const QByteArray &signedPart) const;
    QByteArray m_key;
};

} // namespace dz::server
