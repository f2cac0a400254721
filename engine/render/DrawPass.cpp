/*
 * Walks the scene's objects, gathers what is drawable as items with a sort key, sorts them and
 * turns them one by one into triangles. Collect drives it and sets the screen height, target
 * scale, main camera and counter first, because Visit and Emit read them. What a parent hands down
 * travels in a Context passed by value, so a change made for one branch never reaches its
 * siblings. Items point at live components without owning them and are meant for the Collect that
 * made them.
 */
#include "engine/render/DrawPass.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Mesh.h"
#include "engine/media/Sprite.h"
#include "engine/render/DrawList.h"
#include "engine/render/Geometry.h"
#include "engine/render/ScreenMapping.h"
#include "engine/render/TextGeometry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasRenderer.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/MeshRenderer.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Text.h"

#include <algorithm>
#include <tuple>

namespace engine {
namespace {

constexpr float kDefaultReferencePixelsPerUnit = 100;

enum class Kind { Graphic, Sprite, Mesh };

// Without an event system every layer counts as 0, and the sorting order and hierarchy decide
// alone.
int LayerValue(const std::string& name) {
    return Engine::Current().HasExtension<EventSystem>() ? EventSystem::Current().SortingLayerValue(name) : 0;
}

// A disabled canvas counts as none: elements below it draw into the nearest enabled canvas above,
// if there is one.
Canvas* EnabledCanvasOn(SceneObject& object) {
    auto* canvas = object.GetComponent<Canvas>();
    return canvas && canvas->enabled() ? canvas : nullptr;
}

} // namespace

// The three pointers are null together until the walk meets an enabled canvas, and all set from
// there down.
struct DrawPass::Context {
    Canvas* canvas = nullptr;  // the canvas the elements draw into
    Canvas* root = nullptr;    // its root canvas
    Canvas* sorting = nullptr; // whose sorting values they use
    float alpha = 1;           // canvas groups above
};

// The kind must match the component's real type, since Emit casts by it.
struct DrawPass::Item {
    Kind kind;
    Component* component;
    const Camera* camera;
    float alpha;
    float referencePixelsPerUnit;
    int overlay, layer, order; // overlay canvases last
    uint32_t sequence;         // hierarchy order

    // Compared from left to right, so a field matters only when those before it are equal: overlay
    // 0 with layer 5 still draws before overlay 1 with layer 0. The sequence differs for each item
    // of a frame, so no two keys are equal and std::sort, which is not stable, still gives one
    // fixed order.
    auto Key() const { return std::tie(overlay, layer, order, sequence); }
};

DrawPass::DrawPass() : text_(std::make_unique<TextGeometry>()) {}
// Defined here because the header only declares TextGeometry and Item, and destroying the members
// needs both complete.
DrawPass::~DrawPass() = default;

// Takes the object before its children, so with equal sorting values a parent lies beneath them.
void DrawPass::Visit(SceneObject& object, Context context) {
    // Returning before the children are reached hides the whole branch.
    if (!object.activeSelf())
        return;
    if (Canvas* canvas = EnabledCanvasOn(object)) {
        // Must run before context.canvas is replaced: a null there marks the outermost canvas,
        // which sorts by its own values whether or not it overrides.
        context.sorting = !context.canvas || canvas->overrideSorting() ? canvas : context.sorting;
        context.root = context.root ? context.root : canvas;
        context.canvas = canvas;
    }
    // Applied before the object's own graphic is taken, so a group fades that too. Nested groups
    // multiply: 0.5 inside 0.5 leaves 0.25.
    if (auto* group = object.GetComponent<CanvasGroup>(); group && group->enabled())
        context.alpha *= group->alpha();
    if (context.canvas) {
        if (auto* graphic = object.GetComponent<Graphic>(); graphic && graphic->enabled()) {
            // The root canvas decides for all canvases nested in it; without a camera its elements
            // go to the overlay.
            const Camera* camera = context.root->worldCamera();
            items_.push_back({Kind::Graphic, graphic, camera, context.alpha, context.canvas->referencePixelsPerUnit(),
                              camera ? 0 : 1, LayerValue(context.sorting->sortingLayerName()),
                              context.sorting->sortingOrder(), sequence_++});
        }
    } else {
        // Sprite and mesh renderers are taken only outside a canvas, and group alpha does not
        // reach them. The check for a sprite here lets Emit dereference it.
        if (auto* sprite = object.GetComponent<SpriteRenderer>(); sprite && sprite->enabled() && sprite->sprite())
            items_.push_back({Kind::Sprite, sprite, mainCamera_, 1, kDefaultReferencePixelsPerUnit, 0,
                              LayerValue(sprite->sortingLayerName()), sprite->sortingOrder(), sequence_++});
        if (auto* mesh = object.GetComponent<MeshRenderer>(); mesh && mesh->enabled())
            items_.push_back({Kind::Mesh, mesh, mainCamera_, 1, kDefaultReferencePixelsPerUnit, 0,
                              LayerValue(mesh->sortingLayerName()), mesh->sortingOrder(), sequence_++});
    }
    for (std::size_t i = 0; i < object.childCount(); ++i)
        Visit(*object.GetChild(i), context);
}

void DrawPass::Collect(DrawList& list, int targetWidth, int targetHeight) {
    list.Clear();
    items_.clear();
    sequence_ = 0;
    const auto& app = Application::Current();
    const float screenWidth = static_cast<float>(app.screenWidth());
    screenHeight_ = static_cast<float>(app.screenHeight());
    // Guards the divisions below. The list is already cleared, so the result is an empty frame and
    // not the previous one.
    if (screenWidth <= 0 || screenHeight_ <= 0)
        return;
    // Target pixels per screen pixel on each axis: a 1280 by 720 target for a 640 by 360 screen
    // gives 2 and 2.
    targetScale_ = {static_cast<float>(targetWidth) / screenWidth, static_cast<float>(targetHeight) / screenHeight_};
    mainCamera_ = Camera::main();
    Engine::Current().ForEachRoot([this](SceneObject& root) { Visit(root, {}); });
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.Key() < b.Key(); });
    for (const Item& item : items_)
        Emit(list, item);
}

void DrawPass::Emit(DrawList& list, const Item& item) {
    Component& component = *item.component;
    const ScreenMapping map(component.transform(), item.camera, targetScale_, screenHeight_);
    switch (item.kind) {
    case Kind::Sprite: {
        auto& renderer = static_cast<SpriteRenderer&>(component);
        const Sprite& sprite = *renderer.sprite();
        const Vector2 size = sprite.size();
        // The pivot is a fraction of the size and lands on the local origin: size 2 by 4 with
        // pivot (0.5, 0) starts at x -1, y 0.
        const Rect local{-sprite.pivot().x * size.x, -sprite.pivot().y * size.y, size.x, size.y};
        AddSpriteRect(list, map, local, sprite, 1 / sprite.pixelsPerUnit(), 1, ToColor32(renderer.color()));
        return;
    }
    case Kind::Mesh: {
        auto& renderer = static_cast<MeshRenderer&>(component);
        auto* filter = renderer.gameObject().GetComponent<MeshFilter>();
        if (!filter || !filter->mesh)
            return;
        // A texture in the property block wins over the shared material's; with neither, the mesh
        // draws in its flat vertex colours.
        std::shared_ptr<const Texture> texture = renderer.GetPropertyBlock().GetTexture(kMainTexture);
        if (!texture && renderer.sharedMaterial)
            texture = renderer.sharedMaterial->mainTexture();
        AddMesh(list, map, *filter->mesh, {1, 1, 1, 1}, texture);
        return;
    }
    case Kind::Graphic:
        break;
    }
    auto& graphic = static_cast<Graphic&>(component);
    graphic.OnRebuild();
    // Graphics are laid out by a rectangle, so one whose transform has none is not drawn.
    const auto* rt = dynamic_cast<const RectTransform*>(&graphic.transform());
    if (!rt)
        return;
    // Starts as white with the groups' alpha. A button replaces the white with its current tint
    // and multiplies the alpha.
    Color tint{1, 1, 1, item.alpha};
    if (auto* button = graphic.gameObject().GetComponent<Button>()) {
        const Color b = button->CurrentTint();
        tint = {b.r, b.g, b.b, b.a * item.alpha};
    }
    const Color32 color = Tinted(graphic.color(), tint);
    const Rect rect = rt->rect();
    // A mesh takes precedence over the graphic's own type, so an Image that has one is not drawn
    // as a sprite. Only the groups' alpha is applied to it here, not the button's tint.
    if (auto* canvasRenderer = graphic.gameObject().GetComponent<CanvasRenderer>();
        canvasRenderer && canvasRenderer->mesh()) {
        // A mesh's own colours carry the element's (particles are tinted as they are written).
        AddMesh(list, map, *canvasRenderer->mesh(), {1, 1, 1, item.alpha}, canvasRenderer->texture());
    } else if (auto* image = dynamic_cast<const Image*>(&graphic)) {
        // The ratio turns border pixels into canvas units: reference 100 and a sprite at 50 pixels
        // per unit give 2, so a 10 pixel border is 20 units wide. Without a texture the image is a
        // flat rectangle, cut to fillAmount.
        if (image->sprite() && image->sprite()->texture())
            AddSpriteRect(list, map, rect, *image->sprite(),
                          item.referencePixelsPerUnit / image->sprite()->pixelsPerUnit(), image->fillAmount(), color);
        else
            AddRect(list, map, {rect.x, rect.y, rect.width * image->fillAmount(), rect.height}, {}, color, nullptr);
    } else if (auto* raw = dynamic_cast<const RawImage*>(&graphic)) {
        AddRect(list, map, rect, {0, 0, 1, 1}, color, raw->texture());
    } else if (auto* text = dynamic_cast<const Text*>(&graphic)) {
        text_->Add(list, map, rect, *text, color);
    }
}

} // namespace engine
