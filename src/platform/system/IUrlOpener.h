#pragma once
#include <QUrl>

namespace dz {

// The operating system's open-address service: hands an address to the app registered
// for its scheme (a browser for web addresses).
class IUrlOpener {
public:
    virtual ~IUrlOpener() = default;
    // False when no app took the address.
    virtual bool openUrl(const QUrl &url) = 0;
};

} // namespace dz
