#pragma once
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

namespace dz {

// The user's offline list: ids of the meditations whose audio stays on the device.
struct DownloadInfo {
    QList<QString> DownloadList;

    static DownloadInfo fromJson(const nlohmann::json &object);
    nlohmann::json toJson() const;
    // The stored form: one line, {"DownloadList":[ids in list order]}.
    std::string StoredText() const { return toJson().dump(); }
};

} // namespace dz
