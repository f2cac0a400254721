/*
 * Turns PNG or JPEG bytes into RGBA pixels, and RGBA pixels back into a PNG file. DecodeImage
 * chooses the decoder from the leading bytes alone; each decoder then reads the header, checks the
 * size, allocates the output and only then decodes into it. Library state sits in owners that
 * release it on each return path, so the functions can simply return nullopt at the step that
 * fails. Nothing is kept between calls.
 */
#include "engine/media/ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <limits>
#include <memory>

namespace engine {
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kJpegStart[] = {0xff, 0xd8, 0xff};

// N comes from the array, so the length checked is the length compared; shorter input, even empty,
// never reaches memcmp.
template <std::size_t N> bool StartsWith(std::span<const std::uint8_t> bytes, const std::uint8_t (&magic)[N]) {
    return bytes.size() >= N && std::memcmp(bytes.data(), magic, N) == 0;
}

bool Fits(int width, int height, int maxSize) {
    return width > 0 && height > 0 && width <= maxSize && height <= maxSize;
}

// libpng's simplified interface: no longjmp reaches this code; png_image_free releases what a failed read took.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    // A copy would share libpng's internal pointer, and both destructors would free it.
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

std::optional<DecodedImage> DecodePng(std::span<const std::uint8_t> bytes, int maxSize) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
        return std::nullopt;
    const int width = static_cast<int>(png.image.width), height = static_cast<int>(png.image.height);
    // Compared unsigned first, since a huge width could turn negative as an int. A negative
    // maxSize becomes huge here, so Fits still has to refuse it.
    if (png.image.width > static_cast<png_uint_32>(maxSize) || png.image.height > static_cast<png_uint_32>(maxSize) ||
        !Fits(width, height, maxSize))
        return std::nullopt;
    // Must come after the header read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which computes the bytes from this field. libpng then converts palette, grey
    // or 16-bit files to 8-bit RGBA.
    png.image.format = PNG_FORMAT_RGBA;
    DecodedImage out{width, height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png.image))};
    if (!png_image_finish_read(&png.image, nullptr, out.rgba.data(), 0, nullptr))
        return std::nullopt;
    return out;
}

struct TurboJpegCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

std::optional<DecodedImage> DecodeJpeg(std::span<const std::uint8_t> bytes, int maxSize) {
    // Where unsigned long is 32 bits and size_t 64, as on 64-bit Windows, the cast below would cut
    // off a larger length.
    if constexpr (sizeof(unsigned long) < sizeof(std::size_t))
        if (bytes.size() > std::numeric_limits<unsigned long>::max())
            return std::nullopt;
    std::unique_ptr<void, TurboJpegCloser> decoder(tjInitDecompress());
    if (!decoder)
        return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const auto size = static_cast<unsigned long>(bytes.size());
    if (tjDecompressHeader3(decoder.get(), bytes.data(), size, &width, &height, &subsampling, &colorspace) != 0 ||
        !Fits(width, height, maxSize))
        return std::nullopt;
    DecodedImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    // A damaged file is an error, not a partly grey image; a progressive file may not spend unbounded scans.
    if (tjDecompress2(decoder.get(), bytes.data(), size, out.rgba.data(), width, width * 4, height, TJPF_RGBA,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<DecodedImage> DecodeImage(std::span<const std::uint8_t> bytes, int maxSize) {
    if (StartsWith(bytes, kPngSignature))
        return DecodePng(bytes, maxSize);
    if (StartsWith(bytes, kJpegStart))
        return DecodeJpeg(bytes, maxSize);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> EncodePng(int width, int height, std::span<const std::uint8_t> rgba) {
    // Widened before multiplying so that large sizes do not overflow int; a 2 by 3 image needs
    // exactly 24 bytes.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
        return std::nullopt;
    PngImage png;
    png.image.width = static_cast<png_uint_32>(width);
    png.image.height = static_cast<png_uint_32>(height);
    png.image.format = PNG_FORMAT_RGBA;
    // The first call measures, the second writes.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, rgba.data(), 0, nullptr))
        return std::nullopt;
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, rgba.data(), 0, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

} // namespace engine
