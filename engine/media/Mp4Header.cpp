/*
 * Walks the length-prefixed boxes of an MP4 file to get the duration and the frame size of its
 * first usable video track. ReadMoov seeks from box to box and loads only the body of the header
 * box. Parse then splits that buffer into nested boxes whose spans point into it, so the buffer
 * must outlive them. The helpers report trouble by throwing Bad, which ReadMp4Header turns into an
 * empty result and an error text.
 */
#include "engine/media/Mp4Header.h"

#include <cstdint>
#include <fstream>
#include <span>
#include <stdexcept>
#include <vector>

namespace engine {
namespace {

// A header of a few hundred bytes is usual; a bigger claim is a broken or hostile file.
constexpr std::uint64_t kMaxHeaderBox = 64u << 20;

// ReadMp4Header catches this type alone, so other exceptions, such as a failed allocation, pass
// through to its caller.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads count bytes, most significant first: 00 00 01 00 gives 256. A field cut short throws, so
// callers need not check lengths themselves. Count must be at most 8 to fit the result.
std::uint64_t BigEndian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t count) {
    if (at + count > bytes.size())
        throw Bad("a box ends early");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i)
        v = (v << 8) | bytes[at + i];
    return v;
}

struct Box {
    std::string type;
    std::span<const std::uint8_t> body;
};

// The boxes laid out one after another in bytes.
std::vector<Box> Children(std::span<const std::uint8_t> bytes) {
    std::vector<Box> boxes;
    // Fewer than 8 bytes cannot hold a size and a type, so such a remainder ends the walk without
    // an error.
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        std::uint64_t size = BigEndian(bytes, at, 4);
        std::size_t header = 8;
        // A size of 1 means that the real size is in the 8 bytes after the type; 0 means that the
        // box runs to the end.
        if (size == 1) {
            size = BigEndian(bytes, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        // The size includes the header, so a smaller one would make the body length wrap around,
        // and a 64-bit size of 0 would stop the walk from advancing. Comparing with the bytes left
        // avoids an overflowing sum.
        if (size < header || size > bytes.size() - at)
            throw Bad("a box has a size that does not fit");
        boxes.push_back({std::string(reinterpret_cast<const char*>(bytes.data() + at + 4), 4),
                         bytes.subspan(at + header, static_cast<std::size_t>(size) - header)});
        at += static_cast<std::size_t>(size);
    }
    return boxes;
}

// The first match wins. The pointer goes into the given vector, so it lasts only as long as that
// does.
const Box* Find(const std::vector<Box>& boxes, std::string_view type) {
    for (auto& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

// The "moov" box of the file, read without reading the media data around it.
std::vector<std::uint8_t> ReadMoov(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Bad("cannot open the file");
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(in.tellg());
    for (std::uint64_t at = 0; at + 8 <= fileSize;) {
        std::uint8_t head[16];
        in.seekg(static_cast<std::streamoff>(at));
        in.read(reinterpret_cast<char*>(head), 8);
        if (!in)
            throw Bad("cannot read the file");
        std::uint64_t size = BigEndian(head, 0, 4);
        std::uint64_t header = 8;
        if (size == 1) {
            in.read(reinterpret_cast<char*>(head + 8), 8);
            if (!in)
                throw Bad("cannot read the file");
            size = BigEndian(head, 8, 8);
            header = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < header || size > fileSize - at)
            throw Bad("not an MP4 file");
        if (std::string_view(reinterpret_cast<const char*>(head + 4), 4) == "moov") {
            // Checked before the allocation, so a huge claimed size is never reserved.
            if (size - header > kMaxHeaderBox)
                throw Bad("the header is too large");
            std::vector<std::uint8_t> body(static_cast<std::size_t>(size - header));
            in.seekg(static_cast<std::streamoff>(at + header));
            in.read(reinterpret_cast<char*>(body.data()), static_cast<std::streamsize>(body.size()));
            if (!in)
                throw Bad("cannot read the file");
            return body;
        }
        at += size;
    }
    throw Bad("not an MP4 file: no header box");
}

Mp4Info Parse(std::span<const std::uint8_t> moovBody) {
    const auto moov = Children(moovBody);
    const Box* mvhd = Find(moov, "mvhd");
    if (!mvhd)
        throw Bad("no movie header");
    Mp4Info info;
    // The first body byte is the version; version 1 stores times in 8 bytes instead of 4. The time
    // scale follows version and flags and two times, so it is at 4 + 4 + 4 = 12 or 4 + 8 + 8 = 20.
    const bool longTimes = BigEndian(mvhd->body, 0, 1) == 1;
    const std::uint64_t timescale = BigEndian(mvhd->body, longTimes ? 20 : 12, 4);
    const std::uint64_t duration = BigEndian(mvhd->body, longTimes ? 24 : 16, longTimes ? 8 : 4);
    if (timescale == 0)
        throw Bad("the movie header has no time scale");
    // The duration counts time scale units: 5000 at a scale of 1000 is 5 seconds.
    info.duration = static_cast<double>(duration) / static_cast<double>(timescale);
    for (auto& trak : moov) {
        if (trak.type != "trak")
            continue;
        const auto parts = Children(trak.body);
        const Box* tkhd = Find(parts, "tkhd");
        const Box* mdia = Find(parts, "mdia");
        if (!tkhd || !mdia)
            continue;
        const auto media = Children(mdia->body);
        const Box* hdlr = Find(media, "hdlr");
        // The handler type is bytes 8 to 11, hence the minimum of 12. Other kinds of track are
        // passed over, not treated as errors.
        if (!hdlr || hdlr->body.size() < 12 ||
            std::string_view(reinterpret_cast<const char*>(hdlr->body.data() + 8), 4) != "vide")
            continue;
        // After version and flags: times, track id, reserved, duration, reserved, layer, group, volume,
        // reserved, the matrix; then width and height in 16.16 fixed point.
        const std::size_t sizeAt = BigEndian(tkhd->body, 0, 1) == 1 ? 88 : 76;
        // The shift keeps the whole pixels and drops the fraction: 0x02800000 becomes 640.
        info.width = static_cast<int>(BigEndian(tkhd->body, sizeAt, 4) >> 16);
        info.height = static_cast<int>(BigEndian(tkhd->body, sizeAt + 4, 4) >> 16);
        return info;
    }
    throw Bad("no video track");
}

} // namespace

std::optional<Mp4Info> ReadMp4Header(const std::filesystem::path& path, std::string* error) {
    try {
        const auto moov = ReadMoov(path);
        return Parse(moov);
    } catch (const Bad& e) {
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

} // namespace engine
