#pragma once
// The asset bundle file: a header, a table of named, typed entries and their payloads (docs/bundle-format.md).
// BundleWriter makes one; ReadBundleTable checks one and lists its entries. Any bytes that are not a
// well-formed bundle give nullopt: every size and offset is checked against the bytes at hand before it is
// used, so a lying count or size cannot make the reader read out of bounds or reserve memory for it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Stored as one byte; the values are part of the file format.
enum class EntryType : uint8_t {
    Texture = 1,     // a PNG or JPEG file
    SpriteSheet = 2, // JSON: the sprites cut from the texture entry of the same name
    AudioClip = 3,   // a WAV or Ogg Vorbis file
    Text = 4,        // UTF-8 text
    Bytes = 5,       // raw bytes
    Template = 6,    // an object template (JSON)
    Font = 7,        // a TrueType or OpenType file
    Manifest = 8,    // JSON: the dependency record of a folder's bundles
};

// "texture", "spritesheet", "audio", "text", "bytes", "template", "font", "manifest".
std::string_view EntryTypeName(EntryType type);
std::optional<EntryType> ParseEntryType(std::string_view name);

inline constexpr uint16_t kBundleVersion = 1;
inline constexpr std::size_t kMaxEntryNameLength = 1024;

struct BundleEntry {
    EntryType type;
    std::string name;
    std::size_t offset = 0; // of the payload, from the start of the file
    std::size_t size = 0;
};

// The entries of a bundle file, in file order; nullopt, with *error set, for bytes that are not one.
std::optional<std::vector<BundleEntry>> ReadBundleTable(std::span<const uint8_t> bytes, std::string* error = nullptr);

class BundleWriter {
public:
    // False, with *error set, for an empty or too long name, or a name already used for that type.
    bool Add(EntryType type, std::string name, std::vector<uint8_t> payload, std::string* error = nullptr);
    std::size_t size() const { return entries_.size(); }
    std::vector<uint8_t> Write() const;

private:
    struct Entry {
        EntryType type;
        std::string name;
        std::vector<uint8_t> payload;
    };
    std::vector<Entry> entries_;
};

} // namespace engine
