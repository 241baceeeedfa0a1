/*
 * Hashes and checks passwords with libsodium's Argon2id on a private thread pool and returns the
 * results as futures. hash() and verify() raise a shared counter when they queue a job, and the
 * job lowers it once the hashing is over, so full() sees running and waiting work together.
 * Neither method checks the limit itself: a caller that wants it kept must ask full() first.
 */
#include "PasswordHasher.h"

#include "Secrets.h"

#include <QtConcurrent>
#include <algorithm>
#include <sodium.h>

namespace dz::server {

PasswordCost PasswordCost::interactive()
{
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordCost PasswordCost::minimal()
{
    return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

namespace {

QByteArray hashNow(const QByteArray &password, PasswordCost cost)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.constData(), size_t(password.size()), cost.opsLimit, cost.memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    // The string ends in a NUL, so this copies the text without the rest of the buffer.
    return QByteArray(out);
}

} // namespace

PasswordHasher::PasswordHasher(PasswordCost cost) : m_cost(cost)
{
    // Each hash holds memLimit bytes while it runs: a few at once is plenty.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
    // Made at the same cost as the hashes from hash(), or checking it would take a different time.
    m_decoy = hashNow(secrets::randomToken(), cost);
}

PasswordHasher::~PasswordHasher()
{
    m_pool.waitForDone();
}

bool PasswordHasher::full() const
{
    // With four threads the limit is 4 * (1 + 2) = 12.
    return m_pending->load() >= m_pool.maxThreadCount() * (1 + QUEUE_PER_THREAD);
}

QFuture<QByteArray> PasswordHasher::hash(QByteArray password)
{
    const PasswordCost cost = m_cost;
    ++*m_pending;
    return QtConcurrent::run(&m_pool, [password = std::move(password), cost, pending = m_pending]() mutable {
        QByteArray result = hashNow(password, cost);
        --*pending;
        sodium_memzero(password.data(), size_t(password.size()));
        return result;
    });
}

QFuture<bool> PasswordHasher::verify(QByteArray stored, QByteArray password)
{
    const bool known = !stored.isEmpty();
    if (!known)
        stored = m_decoy;
    ++*m_pending;
    return QtConcurrent::run(
        &m_pool, [stored = std::move(stored), password = std::move(password), known, pending = m_pending]() mutable {
            const bool match =
                crypto_pwhash_str_verify(stored.constData(), password.constData(), size_t(password.size())) == 0;
            --*pending;
            sodium_memzero(password.data(), size_t(password.size()));
            // A match with the decoy must still answer false.
            return known && match;
        });
}

} // namespace dz::server
