// An image file as it comes from a pack, the package or a download: PNG through libpng, JPEG through
// libjpeg-turbo. A decoded image has the size it claims, and encodes and decodes back to the same pixels.
#include "engine/media/Texture2D.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::QuietLog();
    engine::Texture2D texture(1, 1);
    if (!texture.LoadImage(fuzz_support::Bytes(data, size))) {
        fuzz_support::Check(texture.width() == 1 && texture.height() == 1, "a refused image leaves the texture");
        return 0;
    }
    const auto pixels = texture.GetPixels32();
    fuzz_support::Check(pixels.size() == static_cast<std::size_t>(texture.width()) * texture.height(),
                        "the pixels fill the size the image claims");
    const auto png = texture.EncodeToPNG();
    fuzz_support::Check(png.has_value(), "a decoded image encodes");
    engine::Texture2D again(1, 1);
    fuzz_support::Check(again.LoadImage(*png), "the encoded image decodes");
    const auto back = again.GetPixels32();
    fuzz_support::Check(std::equal(pixels.begin(), pixels.end(), back.begin(), back.end()), "PNG keeps every pixel");
    return 0;
}
