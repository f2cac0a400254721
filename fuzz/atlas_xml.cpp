// An XML sprite atlas description, cut from a loaded texture.
#include "engine/media/Texture2D.h"
#include "fuzz/FuzzSupport.h"
#include "runtime/assets/ResManager.h"

#include <memory>

using resident::ResManager;

// Reads the input as an atlas over one shared texture. The asset is new for each input, so sprites
// from an earlier one cannot satisfy the checks: a refusal must leave asset.sprites unset, and a
// success must set it, though the map may be empty.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::QuietLog();
    // As large as the real atlases' sheets, made once.
    static const auto texture = std::make_shared<engine::Texture2D>(2048, 2048);
    ResManager::Asset asset("sheet.xml", ResManager::AssetType::Sprites, ResManager::AssetPath::StreamingAssets);
    asset.texture = texture;
    const bool read = ResManager::ReadSpritesByXML(fuzz_support::Text(data, size), asset);
    fuzz_support::Check(read == asset.sprites.has_value(), "the sprites are set exactly when the atlas is read");
    if (read)
        for (const auto& [name, sprite] : *asset.sprites)
            fuzz_support::Check(sprite && sprite->texture() == texture && name.find('/') == std::string::npos,
                                "every sprite is cut from the texture and named without slashes");
    return 0;
}
