#pragma once

namespace dz {

// Protected credential key of the hash credential, and the data directory files.
inline constexpr char PLAYER_PREF_HASH[] = "USERPASS";
inline constexpr char AUTH_PROFILE_FILENAME[] = "profile.json";
inline constexpr char AUTH_ACHIEVEMENTS_FILENAME[] = "achievements.json";

} // namespace dz
