/*
 * Builds media files in memory for tests, so that no binary fixtures need to be kept. Images go
 * from a pattern through one RGBA buffer to the stb_image_write encoders. WAV and MP4 are written
 * field by field with two integer writers, little-endian for RIFF and big-endian for MP4 boxes.
 * The Ogg path alone goes through disk: it writes the WAV, runs an external encoder on it and
 * reads the result back.
 */
#include "tests/common/MediaFixtures.h"

#include <stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testing_support {
namespace {

std::vector<uint8_t> Pixels(int width, int height, const PixelPattern& pattern) {
    std::vector<uint8_t> rgba;
    // The cast comes first so the product is computed in size_t rather than int.
    rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            engine::Color32 c = pattern(x, y);
            rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
        }
    return rgba;
}

// The encoder's write callback, with the target vector as its context. It must append, since the
// JPEG writer delivers its output in several pieces.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Lowest byte first: 8000 (0x1F40) in 4 bytes becomes 40 1F 00 00. Bits above the requested width
// are dropped, which lets negative samples pass through as two's complement.
void Le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

std::vector<uint8_t> MakePng(int width, int height, const PixelPattern& pattern) {
    auto rgba = Pixels(width, height, pattern);
    std::vector<uint8_t> png;
    stbi_write_png_to_func(Append, &png, width, height, 4, rgba.data(), width * 4);
    return png;
}

std::vector<uint8_t> MakeJpeg(int width, int height, const PixelPattern& pattern) {
    auto rgba = Pixels(width, height, pattern);
    std::vector<uint8_t> jpeg;
    // Quality 95 is still lossy and JPEG has no alpha, so decoded pixels only come close to the
    // pattern's colours.
    stbi_write_jpg_to_func(Append, &jpeg, width, height, 4, rgba.data(), 95);
    return jpeg;
}

float WavSample(const WavFormat& format, std::size_t frame) {
    return 0.5f *
           static_cast<float>(std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(frame) / format.sampleRate));
}

std::vector<uint8_t> MakeWav(const WavFormat& format) {
    // With the default format: 2 bytes a sample, 2 a frame, 8000 bytes of data.
    const uint32_t bytesPerSample = static_cast<uint32_t>(format.bitsPerSample / 8);
    const uint32_t blockAlign = static_cast<uint32_t>(format.channels) * bytesPerSample;
    const uint32_t dataSize = static_cast<uint32_t>(format.frames) * blockAlign;
    std::vector<uint8_t> wav{'R', 'I', 'F', 'F'};
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data chunk's header make 36.
    Le(wav, 36 + dataSize, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Le(wav, 16, 4);
    Le(wav, 1, 2); // PCM
    Le(wav, static_cast<uint32_t>(format.channels), 2);
    Le(wav, static_cast<uint32_t>(format.sampleRate), 4);
    Le(wav, static_cast<uint32_t>(format.sampleRate) * blockAlign, 4);
    Le(wav, blockAlign, 2);
    Le(wav, static_cast<uint32_t>(format.bitsPerSample), 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    Le(wav, dataSize, 4);
    for (std::size_t i = 0; i < format.frames; ++i) {
        const double v = WavSample(format, i);
        for (int c = 0; c < format.channels; ++c) {
            // 8-bit WAV is unsigned around 128, so 0.5 becomes 64 + 128 = 192. Wider samples are
            // signed: at 16 bits -0.5 becomes -16384, stored as 00 C0.
            if (format.bitsPerSample == 8)
                wav.push_back(static_cast<uint8_t>(std::lround(v * 127) + 128));
            else
                Le(wav, static_cast<uint32_t>(std::llround(v * (std::ldexp(1.0, format.bitsPerSample - 1) - 1))),
                   format.bitsPerSample / 8);
        }
    }
    return wav;
}

// Also gives nullopt when the encoder itself fails. Both fixture files stay in workDir, and a
// later call there overwrites them.
std::optional<std::vector<uint8_t>> MakeOgg(const WavFormat& format, const std::filesystem::path& workDir) {
    if (std::system("command -v oggenc >/dev/null 2>&1") != 0)
        return std::nullopt;
    const auto wav = workDir / "fixture.wav";
    const auto ogg = workDir / "fixture.ogg";
    WriteBytes(wav, MakeWav(format));
    const std::string command = "oggenc -Q -o '" + ogg.string() + "' '" + wav.string() + "'";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    return ReadBytes(ogg);
}

namespace {

void Be(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The size field counts its own 8-byte header: a 2048-byte body gives 2056. The type must have at
// least four characters.
std::vector<uint8_t> Mp4Box(const char* type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> box;
    Be(box, body.size() + 8, 4);
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), body.begin(), body.end());
    return box;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<uint8_t> Track(const Mp4Format& f, const char* handler, int width, int height) {
    const int times = f.longTimes ? 8 : 4;
    std::vector<uint8_t> tkhd;
    Be(tkhd, f.longTimes ? 1 : 0, 1);
    Be(tkhd, 7, 3);                         // flags
    Be(tkhd, 0, times), Be(tkhd, 0, times); // creation, modification
    Be(tkhd, 1, 4), Be(tkhd, 0, 4);         // track id, reserved
    // Counted in the movie's time scale, so 600 must match the one in mvhd: 4 seconds become 2400.
    Be(tkhd, static_cast<uint64_t>(f.seconds * 600), times);
    Be(tkhd, 0, 8), Be(tkhd, 0, 2), Be(tkhd, 0, 2), Be(tkhd, 0x0100, 2), Be(tkhd, 0, 2);
    // The identity matrix: its first two diagonal entries are 16.16 fixed point, the last 2.30,
    // hence the different value for 1.0.
    for (uint32_t m : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
        Be(tkhd, m, 4);
    // Sizes are 16.16 fixed point: 640 is stored as 0x02800000.
    Be(tkhd, static_cast<uint64_t>(width) << 16, 4);
    Be(tkhd, static_cast<uint64_t>(height) << 16, 4);
    std::vector<uint8_t> hdlr;
    Be(hdlr, 0, 4), Be(hdlr, 0, 4);
    hdlr.insert(hdlr.end(), handler, handler + 4);
    hdlr.resize(hdlr.size() + 13, 0); // reserved words and an empty name
    return Mp4Box("trak", Concat({Mp4Box("tkhd", tkhd), Mp4Box("mdia", Mp4Box("hdlr", hdlr))}));
}

} // namespace

std::vector<uint8_t> MakeMp4(const Mp4Format& f) {
    const int times = f.longTimes ? 8 : 4;
    std::vector<uint8_t> mvhd;
    Be(mvhd, f.longTimes ? 1 : 0, 1), Be(mvhd, 0, 3);
    Be(mvhd, 0, times), Be(mvhd, 0, times);
    Be(mvhd, 600, 4);                                        // time scale
    Be(mvhd, static_cast<uint64_t>(f.seconds * 600), times); // duration
    Be(mvhd, 0x10000, 4), Be(mvhd, 0x0100, 2);
    // Zeros fill the remaining fields up to the box's fixed length, 100 bytes in version 0 and 112
    // with 64-bit times.
    mvhd.resize(mvhd.size() + 10 + 36 + 24 + 4, 0);
    const auto moov =
        Mp4Box("moov", Concat({Mp4Box("mvhd", mvhd), Track(f, "soun", 0, 0), Track(f, "vide", f.width, f.height)}));
    std::vector<uint8_t> brand = {'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm', 'm', 'p', '4', '1'};
    const auto ftyp = Mp4Box("ftyp", brand);
    const auto mdat = Mp4Box("mdat", std::vector<uint8_t>(2048, 0x5a));
    // With the header last, a reader has to step over the whole mdat box by its size to find moov.
    return f.headerLast ? Concat({ftyp, mdat, moov}) : Concat({ftyp, moov, mdat});
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened reads as empty, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

} // namespace testing_support
