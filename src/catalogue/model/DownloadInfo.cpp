/*
 * Converts the offline list to and from a JSON object whose one member, DownloadList, holds the
 * ids.
 */
#include "DownloadInfo.h"
#include "protocol/JsonRead.h"

namespace dz {

DownloadInfo DownloadInfo::fromJson(const nlohmann::json &object)
{
    DownloadInfo d;
    jsonread::read(object, "DownloadList", d.DownloadList);
    return d;
}

nlohmann::json DownloadInfo::toJson() const
{
    return {{"DownloadList", jsonread::stringArray(DownloadList)}};
}

} // namespace dz
