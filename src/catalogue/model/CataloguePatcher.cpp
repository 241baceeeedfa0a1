/*
 * Applies JSON Patch texts to a catalogue tree in memory while keeping an estimate of its written
 * size, so that an operation that would exceed the size or depth bound is refused before it
 * touches the tree. apply hands the operations one by one to applyOperation, which measures what
 * goes and what comes, checks the bounds and lets patch_inplace make the change. Operations before
 * a failing one stay applied, so an error leaves the tree partly patched. write measures the real
 * text again, because the running size is only an estimate.
 */
#include "CataloguePatcher.h"

#include "protocol/JsonRead.h"

#include <algorithm>
#include <vector>

namespace dz {

namespace {
using json = nlohmann::json;

std::size_t stringBytes(const std::string &s)
{
    // Two quotes plus one byte for each escaped quote or backslash: a"b counts 3 + 2 + 1 = 6.
    std::size_t n = s.size() + 2;
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '"' || u == '\\')
            n += 1;
        else if (u < 0x20)
            n += 5; // \u00XX; the short escapes are shorter, an estimate is enough
    }
    return n;
}

std::size_t scalarBytes(const json &v)
{
    switch (v.type()) {
    case json::value_t::null:
        return 4;
    case json::value_t::boolean:
        return v.get<bool>() ? 4 : 5;
    case json::value_t::string:
        return stringBytes(v.get_ref<const std::string &>());
    case json::value_t::number_integer:
        return std::to_string(v.get<std::int64_t>()).size();
    case json::value_t::number_unsigned:
        return std::to_string(v.get<std::uint64_t>()).size();
    case json::value_t::number_float:
        return 24;
    case json::value_t::binary:
        return 2 + v.get_binary().size() * 4;
    default:
        return 0;
    }
}

// Nesting of a pointer's target below the root: one level per token.
int pointerDepth(const std::string &pointer)
{
    // A slash within a token is written "~1", so each '/' starts a token: "/a/0/b" gives 3, the
    // root "" gives 0.
    return int(std::count(pointer.begin(), pointer.end(), '/'));
}

const json *at(const json &tree, const json::json_pointer &pointer)
{
    // Asks contains first, since at throws when the target is absent.
    return tree.contains(pointer) ? &tree.at(pointer) : nullptr;
}

std::string text(const json &operation, const char *key)
{
    const auto it = operation.find(key);
    return it != operation.end() && it->is_string() ? it->get<std::string>() : std::string();
}
} // namespace

// Walks with its own stack, so deep nesting costs no recursion. A scalar has depth 0; {"a":[1,2]}
// has depth 2 and 6 + 3 + 2 = 11 bytes.
CataloguePatcher::Measure CataloguePatcher::measure(const json &value)
{
    Measure m;
    struct Frame {
        const json *value;
        int depth;
    };
    std::vector<Frame> stack{{&value, 0}};
    while (!stack.empty()) {
        const Frame f = stack.back();
        stack.pop_back();
        if (f.value->is_object()) {
            m.depth = std::max(m.depth, f.depth + 1);
            // Braces and commas; the empty case is split off because size() - 1 would wrap.
            m.bytes += 2 + (f.value->empty() ? 0 : f.value->size() - 1);
            for (auto it = f.value->begin(); it != f.value->end(); ++it) {
                m.bytes += stringBytes(it.key()) + 1;
                stack.push_back({&*it, f.depth + 1});
            }
        } else if (f.value->is_array()) {
            m.depth = std::max(m.depth, f.depth + 1);
            m.bytes += 2 + (f.value->empty() ? 0 : f.value->size() - 1);
            for (const json &e : *f.value)
                stack.push_back({&e, f.depth + 1});
        } else {
            m.bytes += scalarBytes(*f.value);
        }
    }
    return m;
}

CataloguePatcher::CataloguePatcher(json tree, std::size_t textBytes, std::size_t maxTextBytes)
    : m_tree(std::move(tree)), m_textBytes(textBytes), m_maxTextBytes(maxTextBytes)
{ }

std::optional<std::string> CataloguePatcher::apply(std::string_view patchText)
{
    std::optional<json> operations = jsonread::parse(patchText);
    if (!operations)
        return std::string("it is not JSON, or is nested too deep");
    if (!operations->is_array())
        return std::string("it is not a list of operations");
    for (json &operation : *operations)
        if (std::optional<std::string> error = applyOperation(std::move(operation)))
            return error;
    return std::nullopt;
}

std::optional<std::string> CataloguePatcher::applyOperation(json operation)
{
    if (!operation.is_object())
        return std::string("an operation is not an object");
    const std::string op = text(operation, "op");
    const std::string path = text(operation, "path");
    const std::string from = text(operation, "from");
    try {
        const json::json_pointer target(path);
        const bool adds = op == "add" || op == "copy" || op == "move";
        // The root has no parent; a missing parent also gives nullptr and is left to patch_inplace
        // to refuse.
        const json *parent = target.empty() ? nullptr : at(m_tree, target.parent_pointer());
        if (adds && parent) {
            if (!parent->is_object() && !parent->is_array())
                return "\"" + op + "\" below a value that is neither object nor array, at " + path;
        }
        // The added slash keeps siblings apart: "/a" to "/a/b" is refused, "/a" to "/ab" is not.
        if (op == "move" && from != path && path.compare(0, from.size() + 1, from + "/") == 0)
            return "\"move\" from " + from + " into its own child " + path;

        // What the operation takes away and puts in, for the bound on the text.
        std::size_t removed = 0;
        std::size_t added = 0;
        int addedDepth = 0;
        const json *old = at(m_tree, target);
        // Adding over an object member or the root replaces the old value, but adding at an array
        // index inserts before it, so nothing is removed.
        const bool replacesOld =
            old && (op == "replace" || op == "remove" || (adds && (target.empty() || (parent && parent->is_object()))));
        if (replacesOld && !(op == "move" && from == path))
            removed = measure(*old).bytes;
        if (op == "add" || op == "replace") {
            const auto value = operation.find("value");
            if (value != operation.end()) {
                const Measure m = measure(*value);
                added = m.bytes;
                addedDepth = m.depth;
            }
        } else if (op == "copy" || op == "move") {
            if (const json *source = at(m_tree, json::json_pointer(from))) {
                const Measure m = measure(*source);
                // A moved value is already in the count, so only a copy adds bytes; its depth
                // matters for both.
                added = op == "copy" ? m.bytes : 0;
                addedDepth = m.depth;
            }
        }
        if (pointerDepth(path) + addedDepth > jsonread::MAX_DEPTH)
            return "the result would be nested deeper than " + std::to_string(jsonread::MAX_DEPTH) + " levels";
        // The min keeps the unsigned subtraction from wrapping, and the path's length allows
        // roughly for the key. Replacing 4 bytes at "/a" by 10 in a text of 100 gives 100 - 4 + 10
        // + 4 = 110.
        const std::size_t next = m_textBytes - std::min(removed, m_textBytes) + added + (added ? path.size() + 2 : 0);
        if (next > m_maxTextBytes)
            return "the result would be larger than " + std::to_string(m_maxTextBytes) + " bytes";

        // patch_inplace takes a list, so the operation is wrapped alone; the next one is then
        // checked against the updated tree.
        json single = json::array();
        single.push_back(std::move(operation));
        m_tree.patch_inplace(single);
        // Reached only when the patch did not throw, so a refused operation leaves the count as it
        // was.
        m_textBytes = next;
    } catch (const std::exception &e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

CataloguePatcher::Written CataloguePatcher::write() const
{
    // An operation on the root can turn the whole tree into another type.
    if (!m_tree.is_object())
        return {std::nullopt, "the patched catalogue is not a JSON object"};
    std::string out = m_tree.dump();
    if (out.size() > m_maxTextBytes)
        return {std::nullopt, "the patched catalogue is larger than " + std::to_string(m_maxTextBytes) + " bytes"};
    return {std::move(out), {}};
}

} // namespace dz
