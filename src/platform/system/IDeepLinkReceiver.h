#pragma once
#include <QString>
#include <functional>

namespace dz {

// Receives the links the desktop activates for the app and hands each, as its full
// address in text, to the handlers. A link that arrives while no handler is added is
// kept and delivered once, to the next handler added.
class IDeepLinkReceiver {
public:
    using Handler = std::function<void(const QString &link)>;
    virtual ~IDeepLinkReceiver() = default;
    virtual int addHandler(Handler handler) = 0;
    virtual void removeHandler(int id) = 0;
};

} // namespace dz
