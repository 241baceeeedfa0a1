#pragma once

namespace dz {
// A step sequence (Steps.h), for headers that only declare functions returning one
// (moc cannot parse the standard coroutine headers behind Steps.h).
class Steps;
} // namespace dz
