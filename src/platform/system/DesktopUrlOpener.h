#pragma once
#include "platform/system/IUrlOpener.h"

namespace dz {

// Opens addresses through the desktop (QDesktopServices, xdg-open on Linux).
class DesktopUrlOpener : public IUrlOpener {
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace dz
