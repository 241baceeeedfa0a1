/*
 * Completes a set of screen factories so that the flow can build its screens in a test.
 */
#include "StandInScreens.h"

namespace dz {

namespace {
template<typename Screen>
void fill(ScreenTemplates::Factory &factory)
{
    // A factory the test supplied is kept; only an empty one is replaced.
    if (!factory)
        factory = [](UserInterfaceManager &) -> UiElement * { return new Screen; };
}
} // namespace

ScreenTemplates withStandIns(ScreenTemplates templates)
{
    fill<StandInWelcome>(templates.welcome);
    fill<StandInPlayer>(templates.player);
    fill<StandInCongratulations>(templates.congratulations);
    fill<StandInResetPassword>(templates.resetPassword);
    fill<UiElement>(templates.accountPanel);
    return templates;
}

} // namespace dz
