#pragma once
// Small real media files made in test set-up: PNG and JPEG images (stb_image_write), WAV files (the header
// written here), Ogg Vorbis files (encoded by oggenc from vorbis-tools, which scripts/bootstrap installs) and
// MP4 headers.
#include "engine/media/Texture.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// The colour of pixel (x, y), y counted from the top row as image files store them.
using PixelPattern = std::function<engine::Color32(int x, int y)>;

std::vector<uint8_t> MakePng(int width, int height, const PixelPattern& pattern);
std::vector<uint8_t> MakeJpeg(int width, int height, const PixelPattern& pattern);

struct WavFormat {
    int channels = 1;
    int sampleRate = 8000;
    int bitsPerSample = 16;
    std::size_t frames = 4000;
};
// A 440 Hz sine at half amplitude.
std::vector<uint8_t> MakeWav(const WavFormat& format);
// The sample value MakeWav writes for frame i (every channel alike), in -1..1.
float WavSample(const WavFormat& format, std::size_t frame);

// An Ogg Vorbis file of the sine of MakeWav; nullopt when oggenc is not installed.
std::optional<std::vector<uint8_t>> MakeOgg(const WavFormat& format, const std::filesystem::path& workDir);

struct Mp4Format {
    int width = 640;
    int height = 360;
    double seconds = 4;
    bool longTimes = false;  // version-1 header boxes (64-bit times)
    bool headerLast = false; // the header after the media data, as many encoders write it
};
// The boxes of an MP4 file a player reads for size and duration (an audio track first, then the video
// track), with some media data; no real frames.
std::vector<uint8_t> MakeMp4(const Mp4Format& format);

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
std::vector<uint8_t> Bytes(const std::string& text);

} // namespace testing_support
