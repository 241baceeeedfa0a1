#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

namespace dz::server {

// No document the server reads is deeper than this; the catalogue needs a handful of levels.
constexpr int MAX_JSON_DEPTH = 64;

// True when no array or object in `text` is nested deeper than `maxDepth`. Looks at the
// brackets only (outside strings), so it holds for any text, valid JSON or not.
bool jsonDepthWithin(std::string_view text, int maxDepth = MAX_JSON_DEPTH);

// The same for a parsed value, measured without recursion.
bool jsonValueDepthWithin(const nlohmann::json &value, int maxDepth = MAX_JSON_DEPTH);

// Parses `text`, or yields a discarded value when it is not JSON or is nested too deep, so
// that no document can run the parser, the copy or the patch code out of stack.
nlohmann::json parseJsonBounded(std::string_view text, int maxDepth = MAX_JSON_DEPTH);

} // namespace dz::server
