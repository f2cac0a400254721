#pragma once
// Metadata images: supplementary metadata of an ahead-of-time compiled library, shipped beside the game-logic
// module. The file is a small header and the payload:
//
//   offset 0   4 bytes  magic "HCMI"
//          4   2 bytes  format version, little endian (1)
//          6   2 bytes  length N of the library name, little endian
//          8   N bytes  library name, UTF-8 (e.g. "mscorlib.dll")
//        8+N   4 bytes  payload length M, little endian
//      12+N    M bytes  payload; nothing may follow it
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct MetadataImage {
    std::string library;
    std::vector<std::uint8_t> payload;
};

std::vector<std::uint8_t> WriteMetadataImage(const MetadataImage& image);
// nullopt for any bytes that are not exactly one well-formed image.
std::optional<MetadataImage> ReadMetadataImage(std::span<const std::uint8_t> bytes);

} // namespace engine
