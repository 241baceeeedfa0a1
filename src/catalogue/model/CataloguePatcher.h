#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace dz {

// Applies JSON patches (RFC 6902) to a catalogue tree one operation at a time,
// holding the result within bounds: the text it would write out stays within
// maxTextBytes and its nesting within jsonread::MAX_DEPTH, so that a few small
// `copy` operations cannot fill the memory and a deep value cannot overflow the
// writer's stack. Beyond the general patcher it refuses what the RFC forbids and
// a general patcher lets through: a `move` into a child of its own source, and
// an `add`, `copy` or `move` below a value that is neither object nor array.
// After a failure the tree is partly patched: drop it.
class CataloguePatcher {
public:
    static constexpr std::size_t MAX_TEXT_BYTES = std::size_t(64) * 1024 * 1024;

    // textBytes: the length of the text the tree was read from.
    CataloguePatcher(nlohmann::json tree, std::size_t textBytes, std::size_t maxTextBytes = MAX_TEXT_BYTES);

    // Applies one patch, the text of a list of operations. Nothing, or why it failed.
    std::optional<std::string> apply(std::string_view patchText);

    // The text of the patched tree when it is an object within the bounds; else why not.
    struct Written {
        std::optional<std::string> text;
        std::string error;
    };
    Written write() const;

    nlohmann::json &tree() { return m_tree; }
    // What the tree's text is counted at now (an estimate close to its length).
    std::size_t textBytes() const { return m_textBytes; }

    // Length of a value's compact text and its nesting depth (0 for a scalar), walked
    // without recursion.
    struct Measure {
        std::size_t bytes = 0;
        int depth = 0;
    };
    static Measure measure(const nlohmann::json &value);

private:
    std::optional<std::string> applyOperation(nlohmann::json operation);

    nlohmann::json m_tree;
    std::size_t m_textBytes;
    std::size_t m_maxTextBytes;
};

} // namespace dz
