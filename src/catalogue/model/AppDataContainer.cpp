#include "AppDataContainer.h"
#include "SimdRead.h"
#include "protocol/JsonRead.h"

namespace dz {

namespace {
nlohmann::json orNull(const std::optional<std::string> &s)
{
    return s ? nlohmann::json(*s) : nlohmann::json(nullptr);
}

// Length of the valid UTF-8 sequence at p, or 0.
std::size_t utf8Length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = *p;
    std::size_t n = 0;
    std::uint32_t min = 0;
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, min = 0x10000;
    else
        return 0;
    if (std::size_t(end - p) < n)
        return 0;
    std::uint32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// The text as a JSON string, as the general writer would write it; the long
// catalogue text makes the general writer's per-character work show at start-up.
void appendJsonString(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out.reserve(out.size() + text.size() + text.size() / 8 + 2);
    out += '"';
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const auto *run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
            ++p;
        out.append(reinterpret_cast<const char *>(run), std::size_t(p - run));
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            const std::size_t n = utf8Length(p, end);
            if (n == 0) {
                // Not UTF-8: the general writer puts replacement characters in.
                out.resize(start);
                out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                return;
            }
            out.append(reinterpret_cast<const char *>(p), n);
            p += n;
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        ++p;
    }
    out += '"';
}

// The stored file read with simdjson: fast on the one long string that holds the
// catalogue text. Nothing when simdjson refuses the text for a reason other than
// its depth: the general reader then decides, so both accept the same files.
// A file given as `owned` with room for simdjson's padding is read where it is, and
// its buffer then holds the catalogue text: neither is copied into a buffer of its own.
std::optional<StoredContainerRead> readWithSimdjson(std::string_view text, std::string *owned,
                                                    simdjson::dom::parser *given)
{
    std::optional<simdjson::dom::parser> own;
    simdjson::dom::parser &parser = given ? *given : own.emplace();
    if (parser.capacity() < text.size() &&
        parser.allocate(text.size(), std::size_t(jsonread::MAX_DEPTH)) != simdjson::SUCCESS)
        return std::nullopt;
    const bool padded = owned && owned->capacity() >= owned->size() + simdjson::SIMDJSON_PADDING;
    const simdjson::simdjson_result<simdjson::dom::element> root = parser.parse(text.data(), text.size(), !padded);
    if (root.error() == simdjson::DEPTH_ERROR)
        return StoredContainerRead{};
    if (root.error() != simdjson::SUCCESS)
        return std::nullopt;
    const simdjson::dom::element object = root.value_unsafe();
    if (object.is_null())
        return StoredContainerRead{true, std::nullopt};
    if (!object.is_object())
        return StoredContainerRead{};
    AppDataContainer c;
    const jsonread::SimdObject members(object);
    jsonread::read(members, "id", c.id);
    if (const std::optional<simdjson::dom::element> version = members.field("version")) {
        switch (version->type()) {
        case simdjson::dom::element_type::STRING: {
            const std::string_view text = version->get_string().value_unsafe();
            c.version = QString::fromUtf8(text.data(), qsizetype(text.size()));
            break;
        }
        case simdjson::dom::element_type::INT64:
            c.version = QString::number(version->get_int64().value_unsafe());
            break;
        case simdjson::dom::element_type::UINT64:
            c.version = QString::number(version->get_uint64().value_unsafe());
            break;
        default:
            // Written as the general writer writes it: the general reader reads this file.
            return std::nullopt;
        }
    }
    if (const std::optional<simdjson::dom::element> json = members.field("json")) {
        if (!json->is_string())
            return StoredContainerRead{};
        // The parser holds the text unescaped in a buffer of its own: the file's bytes are
        // not needed any more, and the file is longer than its text, so the text fits in
        // the file's buffer with the padding the catalogue parser wants after it.
        const std::string_view value = json->get_string().value_unsafe();
        std::string buffer;
        if (padded)
            buffer = std::move(*owned);
        else
            buffer.reserve(value.size() + simdjson::SIMDJSON_PADDING);
        buffer.assign(value);
        c.json = std::move(buffer);
    }
    return StoredContainerRead{true, std::move(c)};
}
} // namespace

std::optional<QString> AppDataContainer::VersionOf(const nlohmann::json &object)
{
    const nlohmann::json *version = jsonread::field(object, "version");
    if (!version)
        return std::nullopt;
    if (version->is_string())
        return jsonread::toQString(version->get_ref<const std::string &>());
    // A version the server wrote as a number (or anything else) is still the version
    // it knows the catalogue by: kept as the text it was written with.
    return jsonread::toQString(version->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

AppDataContainer AppDataContainer::fromJson(const nlohmann::json &object)
{
    AppDataContainer c;
    jsonread::read(object, "id", c.id);
    c.version = VersionOf(object);
    if (const nlohmann::json *text = jsonread::field(object, "json"); text && text->is_string())
        c.json = text->get<std::string>();
    return c;
}

bool AppDataContainer::JsonFieldIsText(const nlohmann::json &object)
{
    const nlohmann::json *text = jsonread::field(object, "json");
    return !text || text->is_string();
}

nlohmann::json AppDataContainer::toJson() const
{
    return {{"id", jsonread::orNull(id)}, {"version", jsonread::orNull(version)}, {"json", orNull(json)}};
}

StoredContainerRead AppDataContainer::ReadStoredText(std::string_view text, simdjson::dom::parser *parser)
{
    return readStored(text, nullptr, parser);
}

StoredContainerRead AppDataContainer::ReadStoredText(std::string &&text, simdjson::dom::parser *parser)
{
    return readStored(text, &text, parser);
}

StoredContainerRead AppDataContainer::readStored(std::string_view text, std::string *owned,
                                                 simdjson::dom::parser *parser)
{
    if (std::optional<StoredContainerRead> read = readWithSimdjson(text, owned, parser))
        return std::move(*read);
    const std::optional<nlohmann::json> tree = jsonread::parse(text);
    if (!tree || !(tree->is_object() || tree->is_null()))
        return {};
    if (tree->is_null())
        return {true, std::nullopt};
    if (!JsonFieldIsText(*tree))
        return {};
    AppDataContainer c = fromJson(*tree);
    // As from the fast reader: room for the padding the catalogue parser wants.
    if (c.json)
        c.json->reserve(c.json->size() + simdjson::SIMDJSON_PADDING);
    return {true, std::move(c)};
}

std::string AppDataContainer::StoredText(const std::optional<AppDataContainer> &container)
{
    if (!container)
        return "null";
    // Written by hand: a JSON object would put the keys in alphabetical order.
    std::string out = "{\"id\":";
    out += jsonread::orNull(container->id).dump();
    out += ",\"version\":";
    out += jsonread::orNull(container->version).dump();
    out += ",\"json\":";
    if (container->json)
        appendJsonString(out, *container->json);
    else
        out += "null";
    out += '}';
    return out;
}

} // namespace dz
