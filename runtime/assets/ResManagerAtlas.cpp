// The XML sprite atlas loader and the direct (uncached) texture loaders of the resource manager.
#include "runtime/assets/ResManager.h"

#include "engine/core/Application.h"
#include "engine/io/Files.h"
#include "engine/media/Texture2D.h"
#include "runtime/assets/StoredFile.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace resident {
namespace {

constexpr std::string_view kAtlasElement = "TextureAtlas";
constexpr std::string_view kAtlasEnding = ".xml";
constexpr std::string_view kImageEnding = ".png";
constexpr std::string_view kDirectFail = "ResManager>>>>> LoadTexture2DFromStreamingAsset Fail:";

// The sheet's image: everything before the last ".xml", then ".png".
std::string AtlasImage(const std::string& url) {
    // "ui/main.xml" gives "ui/main.png". A url without ".xml" is kept whole, since rfind then
    // returns npos, and just gains the ending.
    return url.substr(0, url.rfind(kAtlasEnding)) + std::string(kImageEnding);
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A decimal number, fractions and exponents allowed, blanks around it ignored; nothing for anything else
// (an empty text, "NaN", "Infinity", trailing letters).
std::optional<float> AtlasNumber(const pugi::xml_attribute& attribute) {
    if (!attribute)
        return std::nullopt;
    std::string_view text = attribute.value();
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    // from_chars takes a leading minus but no plus, so the plus is dropped here.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    const std::size_t first = text.starts_with('-') ? 1 : 0;
    // from_chars would also read "inf" and "nan", so the first character after an optional minus
    // must be a digit or a point. The size test turns away an empty text and a lone "-".
    if (first >= text.size() || !(std::isdigit(static_cast<unsigned char>(text[first])) || text[first] == '.'))
        return std::nullopt;
    float value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12px" parses as 12 but stops at the "p", short of the end, and is refused; "1e99" is out of
    // range for a float and comes back as an error.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// All or nothing: sprites gather in a local map that reaches the record only after the last
// element has passed, so a failure leaves asset.sprites as it was. The texture must already be
// set, since its height and the sprites depend on it.
bool ResManager::ReadSpritesByXML(std::string_view config, Asset& asset) {
    if (!asset.texture)
        return false;
    pugi::xml_document document;
    if (!document.load_buffer(config.data(), config.size()))
        return false;
    const pugi::xml_node atlas = document.child(kAtlasElement.data());
    if (!atlas)
        return false;
    // Needed to turn y round: in an image 256 high, an element with y 10 and height 50 gets the
    // bottom edge 256 - 50 - 10 = 196.
    const float imageHeight = static_cast<float>(asset.texture->height());
    SpriteMap sprites;
    for (const pugi::xml_node& element : atlas.children()) {
        // Text between the elements is skipped; an element counts as a sprite whatever its tag
        // name.
        if (element.type() != pugi::node_element)
            continue;
        const pugi::xml_attribute name = element.attribute("name");
        auto x = AtlasNumber(element.attribute("x"));
        auto y = AtlasNumber(element.attribute("y"));
        auto width = AtlasNumber(element.attribute("width"));
        auto height = AtlasNumber(element.attribute("height"));
        if (!name || !x || !y || !width || !height)
            return false;
        // Atlases count y from the top, textures from the bottom.
        auto sprite = engine::Sprite::Create(asset.texture, {*x, imageHeight - *height - *y, *width, *height},
                                             {0.5f, 0.5f}, 100, 1, asset.meshType);
        if (!sprite)
            return false;
        std::string spriteName = name.value();
        // Sprites are filed under the changed name, so "ui/ok" has to be looked up as "ui_ok".
        // When two names end up equal, the later element replaces the earlier one.
        std::replace(spriteName.begin(), spriteName.end(), '/', '_');
        sprite->SetName(spriteName);
        sprites[spriteName] = std::move(sprite);
    }
    asset.sprites = std::move(sprites);
    return true;
}

// Decode hands over here once it has the XML text, and the Report at the end is the request's only
// answer. The parameters are taken by value because the routine may be suspended while the image
// is read.
engine::Routine ResManager::LoadingSpritesByXML(std::string config, std::shared_ptr<Asset> asset,
                                                AssetCallback onLoaded, AssetCallback onLoadFailed) {
    // GetPath tests for the XML file, not the image, so the image is looked for under the same
    // root as its description.
    const auto names = stored_file::NamesOf(GetPath(*asset) + AtlasImage(asset->url), priorityLoadEncrypted);
    std::optional<stored_file::Found> found = stored_file::ReadEither(names);
    if (!found)
        co_await stored_file::ReadEitherUrl(names, found);
    auto texture =
        found ? stored_file::DecodeImage(std::move(found->bytes), found->reversed, asset->textureReadonly) : nullptr;
    // An image that is missing or no image, and a description that is no atlas, fail the record.
    bool loaded = texture != nullptr;
    if (loaded) {
        texture->SetWrapMode(engine::TextureWrapMode::Clamp);
        // The texture goes onto the record before the XML is read, because ReadSpritesByXML takes
        // it from there. It stays there even if the description then fails.
        asset->texture = std::move(texture);
        loaded = ReadSpritesByXML(config, *asset);
    }
    Report(asset, loaded, onLoaded, onLoadFailed);
}

// Returns at once; the result comes through the callbacks. A copy in the persistent directory,
// plain or with the reversed suffix, takes precedence over the one shipped in the streaming
// assets.
void ResManager::LoadTexture2DFromStreamingAsset(const std::string& url, TextureCallback onLoaded, bool readOnly,
                                                 AddressCallback onLoadFailed, bool useSearchPath) {
    const std::string search = useSearchPath ? searchPath : std::string();
    const std::string local = engine::Application::Current().persistentDataPath() + "/" + search + url;
    const bool persistent = engine::IsFile(local) || engine::IsFile(local + std::string(stored_file::kReversedSuffix));
    const std::string address =
        (persistent ? PathUtil::persistentDataPath() : PathUtil::streamingAssetPath()) + search + url;
    StartRoutine(LoadTexture2DAsyn(address, readOnly, std::move(onLoaded), std::move(onLoadFailed)));
}

// Works without an Asset record: it neither waits for a loading slot nor enters the loading set,
// so two calls for one address read the file twice.
engine::Routine ResManager::LoadTexture2DAsyn(std::string address, bool readOnly, TextureCallback onLoaded,
                                              AddressCallback onLoadFailed) {
    std::optional<stored_file::Found> found;
    co_await stored_file::ReadEitherUrl(stored_file::NamesOf(address, priorityLoadEncrypted), found);
    // With no onLoaded there is nobody to decode for. A missing file still goes on to the warning
    // and onLoadFailed.
    if (found && !onLoaded)
        co_return;
    // A file that is there but is no image fails like a missing one.
    auto texture = found ? stored_file::DecodeImage(std::move(found->bytes), found->reversed, readOnly) : nullptr;
    if (!texture) {
        Warn(std::string(kDirectFail) + address);
        if (onLoadFailed)
            onLoadFailed(address);
        co_return;
    }
    texture->SetWrapMode(engine::TextureWrapMode::Clamp);
    // onLoaded can't be empty here: a texture means the file was found, and that case with an
    // empty callback has already returned.
    onLoaded(texture);
}

void ResManager::LoadSpriteFromStreamingAsset(const std::string& url, SpriteCallback onLoaded, engine::Vector2 pivot,
                                              AddressCallback onLoadFailed, bool useSearchPath,
                                              engine::SpriteMeshType meshType) {
    // Stays empty when onLoaded is empty, so that LoadTexture2DAsyn sees there is no receiver and
    // skips decoding. A wrapper set regardless would hide that and call an empty callback.
    TextureCallback made;
    if (onLoaded)
        made = [onLoaded = std::move(onLoaded), pivot, meshType](const std::shared_ptr<engine::Texture2D>& texture) {
            onLoaded(engine::Sprite::Create(
                texture, {0, 0, static_cast<float>(texture->width()), static_cast<float>(texture->height())}, pivot,
                100, 0, meshType));
        };
    LoadTexture2DFromStreamingAsset(url, std::move(made), false, std::move(onLoadFailed), useSearchPath);
}

} // namespace resident
