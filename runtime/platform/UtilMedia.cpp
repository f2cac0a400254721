// Util's texture and font operations.
#include "runtime/platform/Util.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/media/Font.h"
#include "engine/media/RenderTexture.h"
#include "engine/media/Texture2D.h"
#include "runtime/assets/AssetBundleManager.h"

namespace resident {
namespace {

constexpr const char* kFontBundle = "mainapp/mainapp_font.bndl";
constexpr const char* kChineseFont = "chineseFont";

// Encodes first and writes only on success, so a failed encode leaves a file already at that path
// untouched.
void SavePng(const std::string& filePath, const engine::Texture2D& texture) {
    auto png = texture.EncodeToPNG();
    if (!png) {
        engine::Log::Error("Util.SaveTexture2D: " + filePath + " not written: the texture is not readable");
        return;
    }
    Util::WriteBytes(filePath, *png);
}

} // namespace

std::shared_ptr<engine::Texture2D> Util::RenderTextureToTexture2D(const std::shared_ptr<engine::RenderTexture>& rt,
                                                                  engine::Rect rect) {
    if (!rt)
        return nullptr;
    // The casts drop fractions, so a width of 10.9 gives a texture 10 pixels wide.
    auto texture = std::make_shared<engine::Texture2D>(static_cast<int>(rect.width), static_cast<int>(rect.height));
    if (!texture->ReadPixels(*rt, rect, 0, 0)) {
        engine::Log::Error("Util.RenderTextureToTexture2D: the rectangle leaves the render texture");
        return nullptr;
    }
    texture->Apply();
    return texture;
}

void Util::SaveRenderTexture(const std::string& filePath, const std::shared_ptr<engine::RenderTexture>& rt) {
    if (!rt)
        return;
    // The rectangle covers the whole render texture from its origin. If the read fails,
    // RenderTextureToTexture2D has already logged it and no file is written.
    if (auto whole =
            RenderTextureToTexture2D(rt, {0, 0, static_cast<float>(rt->width()), static_cast<float>(rt->height())}))
        SavePng(filePath, *whole);
}

void Util::SaveTexture2D(const std::string& filePath, const std::shared_ptr<engine::Texture2D>& t) {
    if (t)
        SavePng(filePath, *t);
}

std::shared_ptr<engine::Texture2D> Util::LoadTexture2D(const std::string& relativePath, bool readOnly) {
    const auto& app = engine::Application::Current();
    // The persistent folder is searched first, so a file there takes precedence over one with the
    // same relative path in the streaming assets.
    for (const std::string* root : {&app.persistentDataPath(), &app.streamingAssetsPath()}) {
        const std::string path = *root + "/" + relativePath;
        if (!engine::IsFile(path))
            continue;
        // The first file found decides the result. If it cannot be read or decoded the method
        // returns null and does not go on to the second folder.
        auto bytes = engine::ReadFileBytes(path);
        auto texture = std::make_shared<engine::Texture2D>(2, 2);
        // A file that is no image gives no texture rather than an empty one.
        return bytes && texture->LoadImage(*bytes, readOnly) ? texture : nullptr;
    }
    return nullptr;
}

std::shared_ptr<engine::Font> Util::GetDefaultFont() {
    return engine::Font::Builtin(engine::kDefaultFontName);
}

// Never waits for a load, so the font may differ between calls: callers get the default font until
// the font bundle is in memory and should ask again later to get the Chinese one.
std::shared_ptr<engine::Font> Util::GetChineseFont() {
    // A font destroyed with its bundle counts as none.
    if (auto cached = chinesefont.lock(); cached && !cached->IsDestroyed())
        return cached;
    AssetBundleManager* bundles = AssetBundleManager::Instance();
    if (auto bundle = bundles->GetAssetBundle(kFontBundle)) {
        auto font = bundle->LoadAsset<engine::Font>(kChineseFont);
        // The cache is a weak reference, so it does not keep the font alive by itself.
        chinesefont = font;
        return font;
    }
    // Starts the load for the benefit of later calls; this call does not use its result.
    bundles->LoadAsset(kFontBundle);
    return GetDefaultFont();
}

} // namespace resident
