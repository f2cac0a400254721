#pragma once
// A font asset: a name and the font file's bytes (TrueType, OpenType or a collection of them). Text is not
// rendered yet, so nothing reads the glyphs.
#include "engine/media/AssetObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The engine's built-in font.
inline constexpr std::string_view kDefaultFontName = "Arial.ttf";

class Font final : public AssetObject {
public:
    explicit Font(std::string name, std::vector<uint8_t> data = {})
        : AssetObject(std::move(name)), data_(std::move(data)) {}

    // A font from a font file's bytes; nullptr when they do not start like one.
    static std::shared_ptr<Font> FromBytes(std::span<const uint8_t> bytes, std::string name);

    // The running engine's built-in font of that name (kDefaultFontName), the same object on every call;
    // nullptr for other names. It has no font file behind it.
    static std::shared_ptr<Font> Builtin(std::string_view name);

    const std::vector<uint8_t>& data() const { return data_; }

protected:
    void Release() override { data_ = {}; }

private:
    std::vector<uint8_t> data_;
};

} // namespace engine
