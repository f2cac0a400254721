/*
 * Converts a metadata image to and from its binary form: fixed header fields around a
 * variable-length library name, followed by the payload. The writer appends the fields in file
 * order, and the reader checks each length before it uses an offset derived from it.
 */
#include "engine/hotcode/MetadataImage.h"

#include "engine/hotcode/LittleEndian.h"

#include <cstring>

namespace engine {
namespace {

constexpr char kMagic[4] = {'H', 'C', 'M', 'I'};
constexpr std::uint16_t kVersion = 1;

using little_endian::Get;
using little_endian::Put;

} // namespace

std::vector<std::uint8_t> WriteMetadataImage(const MetadataImage& image) {
    std::vector<std::uint8_t> out(kMagic, kMagic + 4);
    Put(out, kVersion, 2);
    Put(out, image.library.size(), 2);
    out.insert(out.end(), image.library.begin(), image.library.end());
    Put(out, image.payload.size(), 4);
    out.insert(out.end(), image.payload.begin(), image.payload.end());
    return out;
}

std::optional<MetadataImage> ReadMetadataImage(std::span<const std::uint8_t> bytes) {
    // The fixed fields take 4 + 2 + 2 + 4 = 12 bytes, and Get does no bounds check, so this test
    // must come before the first reads.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 4) != 0)
        return std::nullopt;
    if (Get(bytes, 4, 2) != kVersion)
        return std::nullopt;
    std::size_t nameLength = Get(bytes, 6, 2);
    if (nameLength == 0 || bytes.size() < 12 + nameLength)
        return std::nullopt;
    std::size_t payloadLength = Get(bytes, 8 + nameLength, 4);
    // The check above keeps this subtraction from wrapping. A 12-byte name with a 100-byte payload
    // needs exactly 124 bytes; one more or one fewer is refused.
    if (bytes.size() - 12 - nameLength != payloadLength)
        return std::nullopt;
    MetadataImage image;
    image.library.assign(reinterpret_cast<const char*>(bytes.data() + 8), nameLength);
    image.payload.assign(bytes.begin() + static_cast<std::ptrdiff_t>(12 + nameLength), bytes.end());
    return image;
}

} // namespace engine
