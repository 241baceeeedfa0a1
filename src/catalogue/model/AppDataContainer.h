#pragma once
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace simdjson::dom {
class parser;
}

namespace dz {

struct StoredContainerRead;

// The envelope in which the catalogue is sent and stored.
struct AppDataContainer {
    std::optional<QString> id; // the server's id of the document; kept, not used
    std::optional<QString> version; // sent back to the server on the next synchronisation
    // The whole catalogue document as JSON text (UTF-8), as the parser takes it.
    std::optional<std::string> json;

    static AppDataContainer fromJson(const nlohmann::json &object);
    // The object's "version": a string as it is, any other value (a number) as its
    // JSON text, nothing when absent or null.
    static std::optional<QString> VersionOf(const nlohmann::json &object);
    // Whether the object's "json" field is absent, null or a string. Any other value
    // (a number, an object) makes a broken container, not one without a catalogue.
    static bool JsonFieldIsText(const nlohmann::json &object);
    nlohmann::json toJson() const;

    // The stored form: one line, keys in the order id, version, json, an absent
    // value as null; the literal null when there is no container.
    static std::string StoredText(const std::optional<AppDataContainer> &container);

    // Reads a stored file with simdjson (the catalogue text is one long string that
    // a general parser reads slowly), by the general reader's rules; what simdjson
    // refuses goes through the general reader. The catalogue text itself is checked
    // when it is parsed.
    // A parser given is used, and its memory kept for the catalogue text's own read;
    // the catalogue text has the room for its padding, so that it is read in place.
    static StoredContainerRead ReadStoredText(std::string_view text, simdjson::dom::parser *parser = nullptr);
    // The same from a file's bytes that it may keep: with simdjson's padding allocated
    // after their end they are read where they are, and their buffer becomes the
    // catalogue text's (unchanged when the general reader decides).
    static StoredContainerRead ReadStoredText(std::string &&text, simdjson::dom::parser *parser = nullptr);

private:
    static StoredContainerRead readStored(std::string_view text, std::string *owned, simdjson::dom::parser *parser);
};

struct StoredContainerRead {
    bool valid = false; // false: not JSON, neither an object nor null, or a "json" that is no text
    std::optional<AppDataContainer> container; // none for the literal null
};

} // namespace dz
