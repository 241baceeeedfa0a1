/*
 * Answers credential calls from a hash; the coroutines await nothing, and each checks its failure
 * switch before touching the hash, so a failed write or removal changes nothing.
 */
#include "MemoryCredentialStore.h"

QCoro::Task<dz::ICredentialStore::ReadResult> MemoryCredentialStore::read(QString key)
{
    if (m_failReads)
        co_return ReadResult{Status::Error, {}, QStringLiteral("credential store is locked")};
    // A key stored with an empty value is still Found.
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        co_return ReadResult{Status::Absent, {}, {}};
    co_return ReadResult{Status::Found, *it, {}};
}

QCoro::Task<bool> MemoryCredentialStore::write(QString key, QString value)
{
    if (m_failWrites)
        co_return false;
    m_values.insert(key, value);
    co_return true;
}

QCoro::Task<bool> MemoryCredentialStore::remove(QString key)
{
    if (m_failWrites)
        co_return false;
    m_values.remove(key);
    co_return true;
}
