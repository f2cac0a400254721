/*
 * Picks the parser for an entry's type and returns its result through the common asset base.
 * Payload and name arrive by value, so a case can move them into the object it builds, while the
 * text formats are parsed from a view of the payload. The error pointer is written without a null
 * test, so callers must pass a string.
 */
#include "engine/bundle/EntryDecoder.h"

#include "engine/bundle/AssetBundleManifest.h"
#include "engine/bundle/SpriteSheet.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/bundle/TextAsset.h"
#include "engine/media/AudioClip.h"
#include "engine/media/Font.h"
#include "engine/media/Texture2D.h"

#include <string_view>

namespace engine {
namespace {

// The view owns nothing and is valid only while the payload is alive and unchanged. The bytes are
// not checked to be UTF-8.
std::string_view AsText(const std::vector<uint8_t>& payload) {
    return {reinterpret_cast<const char*>(payload.data()), payload.size()};
}

std::shared_ptr<AssetObject> DecodeTexture(const std::vector<uint8_t>& payload, std::string name, std::string* error) {
    auto texture = std::make_shared<Texture2D>(2, 2);
    if (!texture->LoadImage(payload)) {
        *error = "not a PNG or JPEG image (or larger than " + std::to_string(kMaxTextureSize) + " pixels)";
        return nullptr;
    }
    // Reached only for a decoded image; on failure the texture made above goes away with its
    // pointer.
    texture->SetName(std::move(name));
    return texture;
}

} // namespace

std::shared_ptr<AssetObject> DecodeEntry(EntryType type, std::vector<uint8_t> payload, std::string name,
                                         std::string* error) {
    switch (type) {
    case EntryType::Texture:
        return DecodeTexture(payload, std::move(name), error);
    case EntryType::SpriteSheet:
        return SpriteSheet::Parse(AsText(payload), std::move(name), error);
    case EntryType::AudioClip:
        return AudioClip::Decode(std::move(payload), std::move(name), false, error);
    // Both types give the same class. The string is built with its length, so zero bytes in the
    // payload are kept.
    case EntryType::Text:
    case EntryType::Bytes:
        return std::make_shared<TextAsset>(std::move(name), std::string(AsText(payload)));
    case EntryType::Template: {
        auto parsed = Template::Parse(AsText(payload), error);
        if (!parsed)
            return nullptr;
        return std::make_shared<TemplateAsset>(std::move(name), std::move(*parsed));
    }
    case EntryType::Font: {
        // FromBytes reports failure only by its null result, so the message is set here.
        auto font = Font::FromBytes(payload, std::move(name));
        if (!font)
            *error = "not a TrueType or OpenType font";
        return font;
    }
    case EntryType::Manifest: {
        auto manifest = AssetBundleManifest::Parse(AsText(payload), error);
        if (manifest)
            manifest->SetName(std::move(name));
        return manifest;
    }
    }
    *error = "unknown entry type";
    return nullptr;
}

} // namespace engine
