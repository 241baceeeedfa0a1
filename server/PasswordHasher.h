#pragma once
#include <QByteArray>
#include <QFuture>
#include <QThreadPool>

namespace dz::server {

// Argon2id work factors. `interactive` is the server's default; tests may pick `minimal`.
struct PasswordCost {
    unsigned long long opsLimit;
    size_t memLimit;
    static PasswordCost interactive();
    static PasswordCost minimal();
};

// Hashes and checks passwords on a small pool of its own threads, so one sign-in never
// stalls the request loop. Results arrive as futures; continue them on the main thread.
class PasswordHasher {
public:
    explicit PasswordHasher(PasswordCost cost);
    ~PasswordHasher();

    // The crypto_pwhash_str string (algorithm, parameters, salt, hash), or empty on failure.
    QFuture<QByteArray> hash(QByteArray password);
    // True when `password` matches `stored`. With an empty `stored` (no such account) a
    // decoy hash is checked instead, so the answer takes as long as for a real account.
    QFuture<bool> verify(QByteArray stored, QByteArray password);

private:
    PasswordCost m_cost;
    QThreadPool m_pool;
    QByteArray m_decoy;
};

} // namespace dz::server
