/*
 * Builds the Outcome values services return. Each factory starts from a default Outcome, so a
 * reply keeps status 200 and Failure::None, while a failure carries no body and leaves `status`
 * untouched.
 */
#include "Outcome.h"

namespace dz::server {

Outcome Outcome::json(const nlohmann::json &value, Headers headers)
{
    Outcome o;
    o.contentType = "application/json";
    o.body = QByteArray::fromStdString(value.dump());
    o.headers = std::move(headers);
    return o;
}

Outcome Outcome::text(QByteArray body)
{
    Outcome o;
    o.contentType = "text/plain; charset=utf-8";
    o.body = std::move(body);
    return o;
}

Outcome Outcome::empty()
{
    return text({});
}

Outcome Outcome::fail(Failure failure, QString detail)
{
    Outcome o;
    o.failure = failure;
    o.detail = std::move(detail);
    return o;
}

} // namespace dz::server
