/*
 * Finds where the samples of an in-memory WAV file lie and how to read them, without copying or
 * converting any. ReadWavLayout checks the signature, then walks the chunks within the declared
 * RIFF size. It fills the layout from the format chunk and returns at the first data chunk after
 * it, skipping chunks of other kinds. Rejections go through Fail, so a caller gets either a
 * complete layout or nullopt with a reason.
 */
#include "engine/media/Wav.h"

#include <cstring>

namespace engine {
namespace {

constexpr uint16_t kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 16;
constexpr int kMaxSampleRate = 768000;

// Joins the bytes low first, whatever the host's byte order or the pointer's alignment: 0x44 0xAC
// gives 0xAC44, or 44100. The caller must have checked that the bytes exist.
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::optional<WavLayout> Fail(std::string* error, const char* why) {
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

bool LooksLikeWav(std::span<const uint8_t> bytes) {
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

std::optional<WavLayout> ReadWavLayout(std::span<const uint8_t> bytes, std::string* error) {
    if (!LooksLikeWav(bytes))
        return Fail(error, "not a RIFF WAVE file");
    const uint8_t* base = bytes.data();
    const std::size_t riffSize = U32(base + 4);
    // The signature check guarantees 12 bytes, so the subtraction cannot wrap. The size counts the
    // "WAVE" tag, hence at least 4; bytes past the declared end are ignored.
    if (riffSize < 4 || riffSize > bytes.size() - 8)
        return Fail(error, "the RIFF size is larger than the file");
    const std::size_t end = 8 + riffSize;

    WavLayout layout;
    bool haveFormat = false;
    std::size_t at = 12;
    while (at + 8 <= end) {
        const uint8_t* chunk = base + at;
        const std::size_t size = U32(chunk + 4);
        const std::size_t body = at + 8;
        // Compared with the space left, because body + size could wrap where size_t has 32 bits.
        // The loop condition keeps body at or below end.
        if (size > end - body)
            return Fail(error, "a chunk is larger than the file");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16)
                return Fail(error, "the format chunk is too short");
            const uint8_t* f = base + body;
            uint16_t format = U16(f);
            if (format == kFormatExtensible) {
                if (size < 40)
                    return Fail(error, "the extensible format chunk is too short");
                format = U16(f + 24); // the sub-format GUID begins with the format code
            }
            if (format != kFormatPcm && format != kFormatFloat)
                return Fail(error, "not PCM or float samples");
            layout.channels = U16(f + 2);
            const uint32_t rate = U32(f + 4);
            const uint32_t byteRate = U32(f + 8);
            const uint16_t blockAlign = U16(f + 12);
            layout.bitsPerSample = U16(f + 14);
            layout.isFloat = format == kFormatFloat;
            if (layout.channels < 1 || layout.channels > kMaxChannels)
                return Fail(error, "bad channel count");
            if (rate < 1 || rate > kMaxSampleRate)
                return Fail(error, "bad sample rate");
            layout.sampleRate = static_cast<int>(rate);
            const int bits = layout.bitsPerSample;
            bool bitsValid = layout.isFloat ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            if (!bitsValid)
                return Fail(error, "unsupported sample size");
            if (blockAlign != layout.channels * bits / 8)
                return Fail(error, "the block size does not match the format");
            // The product fits 32 bits: the checks above allow at most 768000 * 64 bytes per
            // second. Stereo 16-bit at 44100 gives 44100 * 4 = 176400.
            if (byteRate != rate * blockAlign)
                return Fail(error, "the byte rate does not match the format");
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return Fail(error, "the samples come before the format");
            // Cannot be zero, since an accepted format has at least one channel of 8 bits.
            const std::size_t frameBytes = static_cast<std::size_t>(layout.channels) * layout.bitsPerSample / 8;
            if (size % frameBytes != 0)
                return Fail(error, "the sample data ends inside a frame");
            if (size == 0)
                return Fail(error, "no samples");
            layout.dataOffset = body;
            layout.frames = size / frameBytes;
            return layout;
        }
        // A 5-byte chunk with its body at 44 puts the next header at 50. This may step one past
        // end when the last pad byte is absent, which just ends the loop.
        at = body + size + (size & 1); // chunks are padded to an even size
    }
    return Fail(error, haveFormat ? "no sample data" : "no format chunk");
}

} // namespace engine
