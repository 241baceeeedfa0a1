#pragma once
#include "IdentityVerifier.h"

#include <memory>

#include <QByteArray>
#include <QString>

namespace dz::server {

// A stand-in identity provider for running the social sign-in flow on one machine. It
// issues signed access tokens ("/dev-identity/token?user=NAME[&email=ADDRESS]") and checks
// them. Its key lives only in this process unless a key file is given. Off unless
// the server is started with --dev-identity-provider; --dev-identity-key FILE keeps the key.
class DevIdentityProvider final : public IdentityVerifier {
public:
    static constexpr qint64 TOKEN_LIFETIME_SECONDS = 3600;

    // A key of its own, for this process only.
    DevIdentityProvider();
    // The key kept in `keyFile` (owner-only, made when missing), so tokens outlive a restart;
    // std::nullopt with `error` set when the file cannot be used.
    static std::unique_ptr<DevIdentityProvider> fromKeyFile(const QString &keyFile, QString *error);
    ~DevIdentityProvider() override;

    QString issue(const QString &user, const std::optional<QString> &email, qint64 now) const;
    std::optional<VerifiedIdentity> verify(const QString &accessToken, qint64 now) override;

private:
    explicit DevIdentityProvider(QByteArray key);
    QByteArray mac(const QByteArray &signedPart) const;
    QByteArray m_key;
};

} // namespace dz::server
