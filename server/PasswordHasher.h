#pragma once
#include <QByteArray>
#include <QFuture>
#include <QThreadPool>
#include <atomic>
#include <memory>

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
// Each hash holds the cost's memory while it runs, and a flood must not make a real user
// wait behind it: as many run as the pool has threads, a few more wait, and beyond that
// the caller is told to answer "busy" (see `full`).
class PasswordHasher {
public:
    static constexpr int QUEUE_PER_THREAD = 2; // waiting hashes allowed per pool thread

    explicit PasswordHasher(PasswordCost cost);
    ~PasswordHasher();

    // True when no further hash may be started now.
    bool full() const;
    int threads() const { return m_pool.maxThreadCount(); }

    // The crypto_pwhash_str string (algorithm, parameters, salt, hash), or empty on failure.
    QFuture<QByteArray> hash(QByteArray password);
    // True when `password` matches `stored`. With an empty `stored` (no such account) a
    // decoy hash is checked instead, so the answer takes as long as for a real account.
    QFuture<bool> verify(QByteArray stored, QByteArray password);

private:
    PasswordCost m_cost;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic<int>> m_pending = std::make_shared<std::atomic<int>>(0); // running or waiting
    QByteArray m_decoy;
};

} // namespace dz::server
