/*
 * Puts the picture named by a path onto a scene object: on its Image, its SpriteRenderer or a
 * material's texture. Start or a new url leads to LoadSprite, which takes the asset from
 * ResManager's cache or has it loaded; both ways store it in _asset, call ShowSprite and raise
 * onInited. ShowSprite can run again for a new frame name without another load, and RemoveSprite
 * clears the picture. Init serves many components at once by loading their distinct paths as one
 * group, after which each component finds in the cache whatever could be loaded.
 */
#include "runtime/assets/DynamicAsset.h"

#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/Material.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/ui/Image.h"
#include "engine/ui/SpriteRenderer.h"
#include "runtime/Managers.h"
#include "runtime/assets/PathText.h"

#include <set>

namespace resident {
namespace {

constexpr std::string_view kAtlasMark = ".xml";

} // namespace

void DynamicAsset::Configure(const engine::TemplateSettings& settings) {
    autoLoad = settings.GetBool("autoLoad", autoLoad);
    textureReadonly = settings.GetBool("textureReadonly", textureReadonly);
    _url = settings.GetString("url", _url);
    _frameName = settings.GetString("frameName", _frameName);
    replaceMatTexture = settings.GetBool("replaceMatTexture", replaceMatTexture);
    nameId = settings.GetString("nameId", nameId);
    restoreOnDisable = settings.GetBool("restoreOnDisable", restoreOnDisable);
    cacheAsset = settings.GetBool("cacheAsset", cacheAsset);
    autoDisposeAsset = settings.GetBool("autoDisposeAsset", autoDisposeAsset);
}

const std::shared_ptr<engine::Sprite>& DynamicAsset::transparentSprite() {
    // Shared by every component for the life of the process.
    static const std::shared_ptr<engine::Sprite> m_TransparentSprite = [] {
        auto texture = std::make_shared<engine::Texture2D>(2, 2);
        texture->SetPixels32(std::vector<engine::Color32>(4, engine::Color32{255, 255, 255, 0}));
        texture->Apply();
        return engine::Sprite::Create(texture, {0, 0, 2, 2}, {0, 0}, 100, 0, engine::SpriteMeshType::FullRect);
    }();
    return m_TransparentSprite;
}

std::shared_ptr<ResManager::Asset> DynamicAsset::CreateAsset(const std::string& url, bool textureReadonly) {
    // ".xml" past the first character marks an atlas: "ui/icons.xml" becomes Sprites, "ui/a.png"
    // Sprite.
    const auto mark = url.find(kAtlasMark);
    const auto type =
        mark != std::string::npos && mark > 0 ? ResManager::AssetType::Sprites : ResManager::AssetType::Sprite;
    auto asset = std::make_shared<ResManager::Asset>(url, type, ResManager::AssetPath::StreamingAssets);
    asset->useSearchPath = true;
    asset->warpMode = engine::TextureWrapMode::Clamp;
    asset->meshType = engine::SpriteMeshType::FullRect;
    asset->textureReadonly = textureReadonly;
    return asset;
}

void DynamicAsset::StripSearchPath() {
    // Asked first because Instance would create a manager. With searchPath "skin/",
    // "skin/ui/a.png" is cut to "ui/a.png".
    if (!ResManager::IsInited())
        return;
    const std::string& prefix = ResManager::Instance()->searchPath;
    if (!prefix.empty() && _url.starts_with(prefix))
        _url.erase(0, prefix.size());
}

const std::string& DynamicAsset::url() {
    // Strips again on reading, since the manager may have come up, or its searchPath changed,
    // after the path was stored.
    StripSearchPath();
    return _url;
}

void DynamicAsset::url(std::string value) {
    if (value == _url)
        return;
    _url = std::move(value);
    StripSearchPath();
    // With autoLoad off the start will load nothing, so the change takes effect at once even
    // before it.
    if (!_started && autoLoad)
        return; // the start loads it
    if (_url.empty())
        RemoveSprite(false);
    else
        LoadSprite();
}

void DynamicAsset::frameName(std::string value) {
    if (value == _frameName)
        return;
    // A frame name set before the asset has arrived is only stored; ShowSprite does nothing
    // without _asset and runs again when the load ends.
    _frameName = std::move(value);
    if (_frameName.empty())
        RemoveSprite(false);
    else
        ShowSprite();
}

void DynamicAsset::LoadSprite() {
    const std::string path = url();
    if (path.empty()) {
        RemoveSprite(false);
        return;
    }
    ResManager* manager = ResManager::Instance();
    if (auto cached = manager->GetAsset(path, ResManager::AssetPath::StreamingAssets)) {
        _asset = std::move(cached);
        if (cacheAsset)
            _asset->cached = true;
        ShowSprite();
        onInited.Raise();
        return;
    }
    // Holds a Ref rather than this, as the component may be destroyed before the answer. The
    // captured path records what was asked for: if url goes from "a" to "b" meanwhile, the answer
    // for "a" is dropped.
    auto show = [self = engine::Ref<DynamicAsset>(this), path](const std::shared_ptr<ResManager::Asset>& loaded) {
        DynamicAsset* me = self.Get();
        if (!IsLive(me))
            return;
        if (me->url().empty()) {
            me->RemoveSprite(false);
            return;
        }
        if (me->url() != path)
            return; // the path changed while this one was loading
        me->_asset = loaded;
        if (me->cacheAsset)
            loaded->cached = true;
        me->ShowSprite();
        me->onInited.Raise();
    };
    // A failed load shows nothing and calls nothing.
    manager->LoadAsset(CreateAsset(path, textureReadonly), std::move(show));
}

void DynamicAsset::Show(const std::shared_ptr<engine::Sprite>& sprite) {
    if (m_Image)
        m_Image->SetSprite(sprite);
    else if (auto* renderer = gameObject().GetComponent<engine::SpriteRenderer>())
        renderer->SetSprite(sprite);
}

void DynamicAsset::ShowSprite() {
    if (!_asset)
        return;
    if (replaceMatTexture) {
        if (material && _asset->texture)
            material->SetTexture(nameId, _asset->texture);
        return;
    }
    if (!m_Image && !gameObject().GetComponent<engine::SpriteRenderer>())
        return;
    // A frame is used only from an atlas that has it. If none fits, a plain image is shown by the
    // lines below, while an atlas path leaves the present picture in place.
    if (_asset->sprites && !_frameName.empty()) {
        if (auto it = _asset->sprites->find(_frameName); it != _asset->sprites->end()) {
            Show(it->second);
            return;
        }
    }
    if (ToLower(url()).find(kAtlasMark) == std::string::npos)
        Show(_asset->sprite());
}

// Without disposeAsset only the display is cleared and _asset stays held, so a later frame name
// can show it again.
void DynamicAsset::RemoveSprite(bool disposeAsset) {
    if (!replaceMatTexture) {
        if (m_Image)
            m_Image->SetSprite(transparentSprite());
        else if (auto* renderer = gameObject().GetComponent<engine::SpriteRenderer>())
            renderer->SetSprite(nullptr);
    } else if (material && restoreOnDisable) {
        material->SetTexture(nameId, prevTex);
    }
    // IsInited keeps a teardown from creating a new manager just to release an asset.
    if (disposeAsset && _asset && ResManager::IsInited()) {
        ResManager::Instance()->DisposeAsset(*_asset);
        _asset.reset();
    }
}

void DynamicAsset::Awake() {
    m_Image = gameObject().GetComponent<engine::Image>();
    // A sprite the Image already has stays visible until the load ends; only an empty one gets the
    // placeholder.
    if (m_Image && !m_Image->sprite())
        m_Image->SetSprite(transparentSprite());
}

void DynamicAsset::Start() {
    _started = true;
    if (autoLoad)
        LoadSprite();
}

void DynamicAsset::OnDisable() {
    if (replaceMatTexture && restoreOnDisable && material)
        material->SetTexture(nameId, prevTex);
}

void DynamicAsset::OnDestroy() {
    // cacheAsset outranks autoDisposeAsset: with both set the asset is not disposed of here.
    if (!cacheAsset && autoDisposeAsset)
        RemoveSprite(true);
}

void DynamicAsset::Init(const std::vector<engine::Ref<DynamicAsset>>& dynamicAssets, std::function<void()> onInited,
                        std::function<void(float)> onProgress) {
    ResManager::AssetGroup group;
    std::set<std::string> seen;
    for (const auto& component : dynamicAssets) {
        if (!component)
            continue;
        const std::string path = component->url();
        // insert reports false for a path seen before: "a", "a", "b" give a group of two, and the
        // first component's textureReadonly holds for both users of "a".
        if (!path.empty() && seen.insert(path).second)
            group.push_back(CreateAsset(path, component->textureReadonly));
    }
    ResManager::GroupProgress progress;
    if (onProgress)
        progress = [onProgress = std::move(onProgress)](const ResManager::AssetGroup&, float done) {
            onProgress(done);
        };
    // By then every path is cached or failed, so each component is answered at once (a failure shows nothing).
    ResManager::Instance()->LoadGroup(
        group,
        [dynamicAssets, onInited = std::move(onInited)](const ResManager::AssetGroup&) {
            // The list was captured by copy, as the caller's may be gone by now, and each Ref is
            // tested again since components can be destroyed during the load.
            for (const auto& component : dynamicAssets)
                if (component)
                    component->LoadSprite();
            if (onInited)
                onInited();
        },
        std::move(progress));
}

} // namespace resident
