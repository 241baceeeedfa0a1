#pragma once
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

namespace dz::server::wire {

enum class Status { ok = 0, error = 1, notauthorized = 2 };

struct FieldError {
    QString field;
    QString message;
};

// A Message reply: {"message": …, "errors": [{"field", "message"}…], "status": n}.
nlohmann::json message(Status status, const QString &text = {}, const QList<FieldError> &errors = {});

// Case-insensitive member lookup, as the client reads catalogue records: exact key first.
const nlohmann::json *member(const nlohmann::json &object, std::string_view key);
QString stringMember(const nlohmann::json &object, std::string_view key);

} // namespace dz::server::wire
