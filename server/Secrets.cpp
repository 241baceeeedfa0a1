/*
 * Makes random URL-safe texts with libsodium, hashes secrets to hex for storage and compares byte
 * strings; initialize() has to succeed before the rest is used.
 */
#include "Secrets.h"

#include <sodium.h>

namespace dz::server::secrets {

bool initialize()
{
    return sodium_init() >= 0;
}

QByteArray randomUrlSafe(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    QByteArray text = raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    sodium_memzero(raw.data(), size_t(raw.size()));
    return text;
}

QByteArray randomToken()
{
    // 32 bytes become 43 characters: 256 bits at 6 bits each, rounded up, without the padding.
    return randomUrlSafe(32);
}

QByteArray hashSecret(const QByteArray &secret)
{
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(secret.constData()),
                       size_t(secret.size()), nullptr, 0);
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex();
}

bool equal(const QByteArray &a, const QByteArray &b)
{
    // sodium_memcmp reads the same count from both sides, so the sizes are compared first.
    return a.size() == b.size() && sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace dz::server::secrets
