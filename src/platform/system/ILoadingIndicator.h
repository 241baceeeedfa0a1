#pragma once

namespace dz {

// The full-screen loading indicator that interactive account operations show
// while they wait for the server.
class ILoadingIndicator {
public:
    virtual ~ILoadingIndicator() = default;
    virtual void ShowLoadingScreen() = 0;
    virtual void HideLoadingScreen() = 0;
};

} // namespace dz
