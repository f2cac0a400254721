#pragma once
// Puts an image loaded at run time onto its object: into the object's UI image, else its sprite renderer,
// or into a texture property of a material. The path is relative to the built-in data root and loaded
// through ResManager, so a hot-updated copy in the persistent data directory wins. A path naming an XML
// atlas shows the sprite named by frameName. Main thread only.
//
//   auto* dynamic = object->AddComponent<DynamicAsset>();   // beside an engine::Image
//   dynamic->url("ui/bg.png");                              // loads and shows it
//   DynamicAsset::Init({a, b, c}, [] { /* all shown */ }, [](float done) { /* progress */ });
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"
#include "runtime/assets/ResManager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Image;
class Material;
class Sprite;
class SpriteRenderer;
class TemplateSettings;
class Texture;
} // namespace engine

namespace resident {

class DynamicAsset : public engine::Behaviour {
public:
    // Settings.
    bool autoLoad = false;          // load when the component starts
    bool textureReadonly = true;    // passed to the record
    bool replaceMatTexture = false; // show the image as a material texture instead of a sprite
    std::shared_ptr<engine::Material> material;
    std::string nameId = "_MainTex";
    bool restoreOnDisable = false; // put prevTex back when disabled or when the image is removed
    std::shared_ptr<engine::Texture> prevTex;
    bool cacheAsset = false;       // mark the record cached; the component then never releases it
    bool autoDisposeAsset = false; // release the record when the component is destroyed
    // Template settings: "autoLoad", "textureReadonly", "url", "frameName", "replaceMatTexture", "nameId",
    // "restoreOnDisable", "cacheAsset", "autoDisposeAsset". Materials and textures are assets, set in code.
    void Configure(const engine::TemplateSettings& settings);

    // Raised each time a loaded image has been shown.
    engine::Event<> onInited;

    // The path, with the resource manager's searchPath stripped from its front.
    const std::string& url();
    // Loads and shows another path (at start instead, when autoLoad is set and the component has not
    // started); an empty path removes the image.
    void url(std::string value);
    const std::string& frameName() const { return _frameName; }
    // Shows another sprite of the atlas; empty removes the image.
    void frameName(std::string value);
    // The record shown now.
    const std::shared_ptr<ResManager::Asset>& asset() const { return _asset; }

    virtual void LoadSprite();
    virtual void ShowSprite();
    virtual void RemoveSprite(bool disposeAsset);

    // The shared transparent placeholder: 2 by 2 clear white pixels, pivot at the bottom left.
    static const std::shared_ptr<engine::Sprite>& transparentSprite();
    // The record a component makes for a path: an atlas (Sprites) when ".xml" occurs after its start.
    static std::shared_ptr<ResManager::Asset> CreateAsset(const std::string& url, bool textureReadonly);
    // Loads the components' images as one group, each path once, then shows them all and calls onInited.
    // Components without a path are skipped; when none has one, nothing is loaded or called.
    static void Init(const std::vector<engine::Ref<DynamicAsset>>& dynamicAssets, std::function<void()> onInited,
                     std::function<void(float)> onProgress = nullptr);

protected:
    void Awake() override;
    void Start() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void StripSearchPath();
    void Show(const std::shared_ptr<engine::Sprite>& sprite);

    std::string _url;
    std::string _frameName;
    engine::Ref<engine::Image> m_Image;
    std::shared_ptr<ResManager::Asset> _asset;
    bool _started = false;
};

} // namespace resident
