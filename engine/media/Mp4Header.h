#pragma once
// What the video player needs of an MP4 (ISO base media) file: the frame size of its video track and the
// presentation's duration, read from the boxes of its header ("moov": "mvhd", and "tkhd" of the track whose
// "hdlr" is "vide"). The header may come before or after the media data. No frame is decoded.
#include <filesystem>
#include <optional>
#include <string>

namespace engine {

struct Mp4Info {
    int width = 0;
    int height = 0;
    double duration = 0; // seconds
};

// nullopt, with *error set, when the file cannot be read or is no MP4 file with a video track.
std::optional<Mp4Info> ReadMp4Header(const std::filesystem::path& path, std::string* error = nullptr);

} // namespace engine
