#include "DownloadInfo.h"
#include "JsonRead.h"

namespace dz {

DownloadInfo DownloadInfo::fromJson(const nlohmann::json &object)
{
    DownloadInfo d;
    jsonread::read(object, "DownloadList", d.DownloadList);
    return d;
}

nlohmann::json DownloadInfo::toJson() const
{
    nlohmann::json ids = nlohmann::json::array();
    for (const QString &id : DownloadList)
        ids.push_back(jsonread::toStd(id));
    return {{"DownloadList", std::move(ids)}};
}

} // namespace dz
