#include "engine/media/Font.h"

#include "engine/core/Engine.h"

#include <algorithm>
#include <array>

namespace engine {
namespace {

// The built-in fonts of one engine.
struct BuiltinFonts {
    std::shared_ptr<Font> defaultFont = std::make_shared<Font>(std::string(kDefaultFontName));
};

} // namespace

std::shared_ptr<Font> Font::FromBytes(std::span<const uint8_t> bytes, std::string name) {
    // TrueType 1.0, "true" (Apple TrueType), "OTTO" (OpenType with CFF outlines), "ttcf" (a collection).
    constexpr std::array<std::array<uint8_t, 4>, 4> signatures{
        {{0x00, 0x01, 0x00, 0x00}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'}, {'t', 't', 'c', 'f'}}};
    if (bytes.size() < 12)
        return nullptr; // not even a font file's table directory header
    bool known = std::any_of(signatures.begin(), signatures.end(),
                             [&](const auto& s) { return std::equal(s.begin(), s.end(), bytes.begin()); });
    if (!known)
        return nullptr;
    return std::make_shared<Font>(std::move(name), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::shared_ptr<Font> Font::Builtin(std::string_view name) {
    if (name != kDefaultFontName)
        return nullptr;
    return Engine::Current().Extension<BuiltinFonts>().defaultFont;
}

} // namespace engine
