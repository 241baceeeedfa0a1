/*
 * Keeps JSON nesting within a limit, both for text before it is parsed and for values already in
 * memory.
 */
#include "JsonLimits.h"

#include "protocol/JsonRead.h"

#include <vector>

namespace dz::server {

bool jsonDepthWithin(std::string_view text, int maxDepth)
{
    return jsonread::withinDepth(text, maxDepth);
}

bool jsonValueDepthWithin(const nlohmann::json &value, int maxDepth)
{
    // The root is level 1 and scalars add none: with maxDepth 1, [1] passes and [[1]] fails at
    // depth 2.
    std::vector<std::pair<const nlohmann::json *, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        if (depth > maxDepth)
            return false;
        for (const nlohmann::json &child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return true;
}

nlohmann::json parseJsonBounded(std::string_view text, int maxDepth)
{
    if (!jsonDepthWithin(text, maxDepth))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // The false turns off exceptions, so a syntax error comes back as a discarded value.
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace dz::server
