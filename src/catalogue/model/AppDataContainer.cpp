#include "AppDataContainer.h"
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
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
        ++p;
    }
    out += '"';
}

bool hex4(const char *&p, const char *end, std::uint32_t &out)
{
    if (end - p < 4)
        return false;
    out = 0;
    for (int i = 0; i < 4; ++i, ++p) {
        const char c = *p;
        out <<= 4;
        if (c >= '0' && c <= '9')
            out |= std::uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            out |= std::uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            out |= std::uint32_t(c - 'A' + 10);
        else
            return false;
    }
    return true;
}

void appendUtf8(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes the JSON string that starts at p (on its opening quote); p ends past
// the closing quote. False on anything a strict reader would refuse.
bool decodeString(const char *&p, const char *end, std::string &out)
{
    if (p == end || *p != '"')
        return false;
    ++p;
    while (p < end) {
        const char *run = p;
        while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
            ++p;
        out.append(run, std::size_t(p - run));
        if (p == end || static_cast<unsigned char>(*p) < 0x20)
            return false;
        if (*p == '"') {
            ++p;
            return true;
        }
        if (++p == end)
            return false;
        switch (*p++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            std::uint32_t cp = 0;
            if (!hex4(p, end, cp))
                return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                std::uint32_t low = 0;
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                    return false;
                p += 2;
                if (!hex4(p, end, low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

bool expect(const char *&p, const char *end, std::string_view literal)
{
    if (std::size_t(end - p) < literal.size() || std::string_view(p, literal.size()) != literal)
        return false;
    p += literal.size();
    return true;
}

// A short value (id, version): null or a string, read by the general parser so
// that it is checked in full.
bool shortValue(const char *&p, const char *end, std::optional<QString> &out)
{
    if (expect(p, end, "null"))
        return true;
    const char *start = p;
    std::string ignored;
    if (!decodeString(p, end, ignored))
        return false;
    const auto value = jsonread::parse(std::string_view(start, std::size_t(p - start)));
    if (!value || !value->is_string())
        return false;
    out = jsonread::toQString(value->get_ref<const std::string &>());
    return true;
}

// Exactly the form StoredText writes, or nothing.
std::optional<AppDataContainer> readOwnForm(std::string_view text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    AppDataContainer c;
    if (!expect(p, end, "{\"id\":") || !shortValue(p, end, c.id) || !expect(p, end, ",\"version\":")
        || !shortValue(p, end, c.version) || !expect(p, end, ",\"json\":"))
        return std::nullopt;
    if (!expect(p, end, "null")) {
        std::string json;
        json.reserve(std::size_t(end - p));
        if (!decodeString(p, end, json))
            return std::nullopt;
        c.json = std::move(json);
    }
    if (!expect(p, end, "}") || p != end)
        return std::nullopt;
    return c;
}
} // namespace

AppDataContainer AppDataContainer::fromJson(const nlohmann::json &object)
{
    AppDataContainer c;
    jsonread::read(object, "id", c.id);
    jsonread::read(object, "version", c.version);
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

StoredContainerRead AppDataContainer::ReadStoredText(std::string_view text)
{
    if (std::optional<AppDataContainer> own = readOwnForm(text))
        return {true, std::move(own)};
    const std::optional<nlohmann::json> tree = jsonread::parse(text);
    if (!tree || !(tree->is_object() || tree->is_null()))
        return {};
    if (tree->is_null())
        return {true, std::nullopt};
    if (!JsonFieldIsText(*tree))
        return {};
    return {true, fromJson(*tree)};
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
