#pragma once
// Little-endian integers in the hot-code runtime's binary headers (metadata images, code signatures).
#include <cstdint>
#include <span>
#include <vector>

namespace engine::little_endian {

inline void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint64_t Get(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= std::uint64_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

} // namespace engine::little_endian
