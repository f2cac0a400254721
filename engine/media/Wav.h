#pragma once
// The layout of a WAV file's samples, read from its RIFF header. Every size in the header is checked against
// the bytes at hand: a header that claims more than the file holds, or a format that does not add up, is no
// WAV file.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace engine {

struct WavLayout {
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;      // 8, 16, 24 or 32
    bool isFloat = false;       // 32-bit IEEE float samples rather than integers
    std::size_t dataOffset = 0; // where the interleaved samples start
    std::size_t frames = 0;     // samples per channel
};

// Whether the bytes begin like a WAV file ("RIFF" ... "WAVE").
bool LooksLikeWav(std::span<const uint8_t> bytes);
// nullopt, with *error set, when the bytes are no well-formed PCM or float WAV file.
std::optional<WavLayout> ReadWavLayout(std::span<const uint8_t> bytes, std::string* error = nullptr);

} // namespace engine
