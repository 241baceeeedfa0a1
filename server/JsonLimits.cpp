#include "JsonLimits.h"

#include <vector>

namespace dz::server {

bool jsonDepthWithin(std::string_view text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

bool jsonValueDepthWithin(const nlohmann::json &value, int maxDepth)
{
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
    return nlohmann::json::parse(text, nullptr, false);
}

} // namespace dz::server
