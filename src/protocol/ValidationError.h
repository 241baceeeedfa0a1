#pragma once
#include <QString>
#include <nlohmann/json.hpp>

namespace dz {

// One problem with one form field of a request the server refused.
struct ValidationError {
    QString field; // name of the form field concerned
    QString message; // text for the user

    static ValidationError fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
    bool operator==(const ValidationError &) const = default;
};

} // namespace dz
