/*
 * Showing and hiding do nothing, so calls need no pairing.
 */
#include "platform/system/NullLoadingIndicator.h"

namespace dz {

void NullLoadingIndicator::ShowLoadingScreen()
{ }

void NullLoadingIndicator::HideLoadingScreen()
{ }

} // namespace dz
