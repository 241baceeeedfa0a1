#pragma once
#include <QByteArray>

namespace dz::server::secrets {

// Sets libsodium up; false when the library cannot start (no randomness source).
bool initialize();

// 256 random bits in the URL-safe alphabet (letters, digits, "-", "_"), no padding, no "/":
// the client takes the last "/" piece of a link, so a reset id must never contain one.
QByteArray randomToken();
// `bytes` random bytes, URL-safe as above.
QByteArray randomUrlSafe(int bytes);

// What the database keeps instead of a token, hash credential or reset id: the BLAKE2b-256 of
// it, in hex. The values are long random strings, so a fast unsalted hash is enough.
QByteArray hashSecret(const QByteArray &secret);

// Constant-time comparison of two byte strings of the same length.
bool equal(const QByteArray &a, const QByteArray &b);

} // namespace dz::server::secrets
