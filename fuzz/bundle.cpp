// An asset bundle file, as read from a pack or the package, and every asset in it.
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "fuzz/FuzzSupport.h"

#include <string>
#include <vector>

using engine::AssetType;

// Loads the input as a bundle and, if it is accepted, asks for everything it lists. Each name is
// requested as each type below, whatever it really holds, so mismatched requests are exercised
// too. Their results are ignored: a wrong type may fail, but must not crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::TheEngine();
    std::string error;
    auto bundle = engine::AssetBundle::LoadFromMemory(std::vector<uint8_t>(data, data + size), &error);
    if (!bundle) {
        fuzz_support::Check(!error.empty(), "a refused bundle says why");
        return 0;
    }
    for (const auto& name : bundle->GetAllAssetNames()) {
        fuzz_support::Check(bundle->Contains(name), "a listed name is in the bundle");
        for (auto type : {AssetType::Texture2D, AssetType::Sprite, AssetType::AudioClip, AssetType::TextAsset,
                          AssetType::Template, AssetType::Font, AssetType::Manifest})
            bundle->LoadAsset(name, type);
        bundle->LoadAllSprites(name);
        if (auto manifest = bundle->LoadAsset<engine::AssetBundleManifest>(name))
            for (const auto& listed : manifest->GetAllAssetBundles())
                manifest->GetAllDependencies(listed);
    }
    // Comes last, since true also unloads the assets loaded from the bundle.
    bundle->Unload(true);
    return 0;
}
