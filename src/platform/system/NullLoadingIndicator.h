#pragma once
#include "platform/system/ILoadingIndicator.h"

namespace dz {

// No indicator at all, for front ends without a screen (the CLI).
class NullLoadingIndicator : public ILoadingIndicator {
public:
    void ShowLoadingScreen() override;
    void HideLoadingScreen() override;
};

} // namespace dz
