/*
 * Passes an address to the desktop and, when that fails, logs its scheme alone, not the full
 * address.
 */
#include "platform/system/DesktopUrlOpener.h"

#include "platform/PlatformLog.h"

#include <QDesktopServices>

namespace dz {

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    const bool opened = QDesktopServices::openUrl(url);
    if (!opened)
        qCInfo(lcPlatform) << "no application opened an address of scheme" << url.scheme();
    return opened;
}

} // namespace dz
