#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace dz::server {

// A value, or the text of what went wrong (for the log only: never sent to a client).
template<typename T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) { }
    static Result failure(QString why)
    {
        Result r;
        r.m_error = std::move(why);
        return r;
    }

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T &value() const & { return *m_value; }
    T &value() & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    const T *operator->() const { return &*m_value; }
    const QString &error() const { return m_error; }

private:
    Result() = default;
    std::optional<T> m_value;
    QString m_error;
};

using Status = Result<std::monostate>;
inline Status success()
{
    return Status(std::monostate{});
}

} // namespace dz::server
