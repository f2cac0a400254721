/*
 * Reads and writes the bundle format, with every integer in little-endian order. The reader checks
 * the header, then each table entry, then the payload layout as a whole, and returns offsets and
 * sizes only, so a caller must keep the bytes to reach a payload. The writer gathers entries
 * through Add, and Write sums all sizes before it emits anything, because the header and table
 * hold totals and offsets of data that comes later. Both sides share the constants and integer
 * helpers, so a layout change has to be made in both.
 */
#include "engine/bundle/BundleFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <utility>

namespace engine {
namespace {

constexpr std::array<char, 4> kMagic{'R', 'B', 'N', 'D'};
constexpr std::size_t kHeaderSize = 20;   // magic, version, flags, entry count, file size
constexpr std::size_t kMinEntrySize = 21; // type, reserved, name length, a one-byte name, offset, size

// Besides giving names, this table decides which type bytes the reader accepts: KnownType searches
// it, so an EntryType left out here makes every bundle that holds one unreadable.
constexpr std::array<std::pair<EntryType, std::string_view>, 8> kTypeNames{{
    {EntryType::Texture, "texture"},
    {EntryType::SpriteSheet, "spritesheet"},
    {EntryType::AudioClip, "audio"},
    {EntryType::Text, "text"},
    {EntryType::Bytes, "bytes"},
    {EntryType::Template, "template"},
    {EntryType::Font, "font"},
    {EntryType::Manifest, "manifest"},
}};

// Little-endian reads from a range already checked to be in bounds.
uint64_t ReadLe(const uint8_t* p, int bytes) {
    // Goes from the last byte to the first, so the bytes 34 12 (hex) give 0x12 and then 0x1234.
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// Appends the low byte first and drops whatever lies above the given width, so the value has to
// fit: 0x1234 in two bytes becomes 34 12.
void WriteLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool KnownType(uint8_t type) {
    return std::any_of(kTypeNames.begin(), kTypeNames.end(),
                       [type](const auto& t) { return static_cast<uint8_t>(t.first) == type; });
}

// Has the reader's return type so that each failed check there is a single return statement; the
// message is dropped when the caller passed no error string.
std::optional<std::vector<BundleEntry>> Fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return std::nullopt;
}

} // namespace

std::string_view EntryTypeName(EntryType type) {
    for (auto& [t, name] : kTypeNames)
        if (t == type)
            return name;
    return "unknown";
}

std::optional<EntryType> ParseEntryType(std::string_view name) {
    for (auto& [t, n] : kTypeNames)
        if (n == name)
            return t;
    return std::nullopt;
}

std::optional<std::vector<BundleEntry>> ReadBundleTable(std::span<const uint8_t> bytes, std::string* error) {
    const std::size_t total = bytes.size();
    const uint8_t* base = bytes.data();
    // The length is tested first: it keeps the comparison, and the fixed header reads up to byte
    // 19 below, within the range.
    if (total < kHeaderSize || std::memcmp(base, kMagic.data(), kMagic.size()) != 0)
        return Fail(error, "not an asset bundle");
    if (auto version = ReadLe(base + 4, 2); version != kBundleVersion)
        return Fail(error, "unsupported bundle version " + std::to_string(version));
    if (ReadLe(base + 6, 2) != 0)
        return Fail(error, "unknown bundle flags");
    const uint64_t count = ReadLe(base + 8, 4);
    if (ReadLe(base + 12, 8) != total)
        return Fail(error, "the bundle is truncated or has trailing bytes");
    // Keeps the reserve below in proportion to the file. With 62 bytes, 42 follow the header, so
    // at most 2 entries of 21 bytes can be there.
    if (count > (total - kHeaderSize) / kMinEntrySize)
        return Fail(error, "the entry count exceeds the file");

    std::vector<BundleEntry> entries;
    entries.reserve(count);
    // Holds views of the names in entries, so it is filled only in the second loop, when that
    // vector no longer grows and moves its strings.
    std::set<std::pair<EntryType, std::string_view>> seen;
    std::size_t at = kHeaderSize;
    for (uint64_t i = 0; i < count; ++i) {
        // at never passes total, so the subtraction cannot wrap; the sizes are compared with what
        // is left instead of being added to at.
        if (total - at < 4)
            return Fail(error, "the entry table is truncated");
        const uint8_t type = base[at];
        const uint8_t reserved = base[at + 1];
        const std::size_t nameLength = ReadLe(base + at + 2, 2);
        at += 4;
        if (!KnownType(type) || reserved != 0)
            return Fail(error, "an entry has an unknown type");
        if (nameLength == 0 || nameLength > kMaxEntryNameLength)
            return Fail(error, "an entry name has a bad length");
        // Covers the name and the two 8-byte fields after it in one test, before any of them is
        // read.
        if (total - at < nameLength + 16)
            return Fail(error, "the entry table is truncated");
        BundleEntry e{static_cast<EntryType>(type), std::string(reinterpret_cast<const char*>(base + at), nameLength)};
        at += nameLength;
        const uint64_t offset = ReadLe(base + at, 8);
        const uint64_t size = ReadLe(base + at + 8, 8);
        at += 16;
        // The offset is tested first so that total - offset cannot wrap, and a huge size cannot
        // overflow a sum. Both values then also fit std::size_t.
        if (offset > total || size > total - offset)
            return Fail(error, "an entry lies outside the file");
        e.offset = offset;
        e.size = size;
        entries.push_back(std::move(e));
    }
    // Payloads follow the table back to back, in table order, up to the end of the file: nothing else is a
    // bundle, so a count or size that lies shows.
    std::size_t expected = at;
    // If the table ends at 70 and the payloads have 5 and 3 bytes, the offsets must be 70 and 75
    // and the file must end at 78. An empty payload is allowed and leaves the next offset the
    // same.
    for (auto& e : entries) {
        if (e.offset != expected)
            return Fail(error, "the entry payloads are not laid out in table order");
        expected += e.size;
        if (!seen.emplace(e.type, e.name).second)
            return Fail(error, "two entries share a name and type");
    }
    if (expected != total)
        return Fail(error, "the entry payloads do not fill the file");
    return entries;
}

bool BundleWriter::Add(EntryType type, std::string name, std::vector<uint8_t> payload, std::string* error) {
    auto fail = [error](std::string why) {
        if (error)
            *error = std::move(why);
        return false;
    };
    if (name.empty() || name.size() > kMaxEntryNameLength)
        return fail("an entry name must have 1 to 1024 bytes");
    // Only the pair of type and name must be unique, so a texture and its sprite sheet can share a
    // name. The reader refuses duplicates by the same rule.
    bool taken =
        std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.type == type && e.name == name; });
    if (taken)
        return fail("there is already a " + std::string(EntryTypeName(type)) + " entry named " + name);
    entries_.push_back({type, std::move(name), std::move(payload)});
    return true;
}

std::vector<uint8_t> BundleWriter::Write() const {
    // One entry named "a" with a 3-byte payload takes 4 + 1 + 16 = 21 table bytes, so its payload
    // starts at 20 + 21 = 41 and the file has 44 bytes.
    std::size_t tableSize = 0, payloadSize = 0;
    for (auto& e : entries_) {
        tableSize += 4 + e.name.size() + 16;
        payloadSize += e.payload.size();
    }
    const std::size_t total = kHeaderSize + tableSize + payloadSize;
    std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
    out.reserve(total);
    WriteLe(out, kBundleVersion, 2);
    WriteLe(out, 0, 2);
    WriteLe(out, entries_.size(), 4);
    WriteLe(out, total, 8);
    std::size_t offset = kHeaderSize + tableSize;
    for (auto& e : entries_) {
        WriteLe(out, static_cast<uint8_t>(e.type), 1);
        WriteLe(out, 0, 1);
        WriteLe(out, e.name.size(), 2);
        out.insert(out.end(), e.name.begin(), e.name.end());
        WriteLe(out, offset, 8);
        WriteLe(out, e.payload.size(), 8);
        offset += e.payload.size();
    }
    // Must run in the same order as the table loop, since the offsets written there are running
    // sums over that order.
    for (auto& e : entries_)
        out.insert(out.end(), e.payload.begin(), e.payload.end());
    return out;
}

} // namespace engine
