#include "Wardrobe.h"

#include "DressupArt.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Texture2D.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Physics2D.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiElement.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/kit/particles/Particle2DUGUI.h"
#include "runtime/kit/UGUIDrag.h"
#include "runtime/services/MoreGameButton.h"

#include <array>

namespace dressup {
namespace {

using engine::Color;
using engine::SceneObject;
using engine::Vector2;

constexpr Vector2 kDollPosition{-380, -60}, kDollSize{360, 720};
constexpr Vector2 kWardrobePosition{520, -40}, kWardrobeSize{520, 760};
constexpr float kItemSize = 150;
// Items fill the wardrobe two to a shelf.
constexpr std::array<Vector2, 8> kShelves{
    {{400, 220}, {640, 220}, {400, 10}, {640, 10}, {400, -200}, {640, -200}, {400, -410}, {640, -410}}};
constexpr std::array<Color, 4> kItemColors{
    {{0.9f, 0.3f, 0.5f, 1}, {0.3f, 0.7f, 0.5f, 1}, {0.55f, 0.4f, 0.85f, 1}, {1, 0.78f, 0.2f, 1}}};
constexpr Vector2 kMoreGamesPosition{840, 420};

// An element of the page, centred at a point given from the page's centre.
engine::RectTransform& Place(SceneObject& object, Vector2 position, Vector2 size) {
    auto& rt = engine::RequireRectTransform(object);
    rt.SetSizeDelta(size);
    rt.SetAnchoredPosition(position);
    return rt;
}

engine::Image* AddImage(SceneObject& page, const std::string& name, Vector2 position, Vector2 size) {
    auto* object = SceneObject::Create(name, &page);
    Place(*object, position, size);
    return object->AddComponent<engine::Image>();
}

resident::Particle2DUGUI* AddBurst(SceneObject& page) {
    auto* object = SceneObject::Create("Burst", &page);
    Place(*object, {}, {10, 10});
    object->SetActive(false); // the settings are in place before it wakes
    auto* burst = object->AddComponent<resident::Particle2DUGUI>();
    auto& c = *burst->configValues;
    c.isLooop = false;
    c.defaultDuration = 0.15f;
    c.maxParticles = 60;
    c.lifespan = 0.7f;
    c.lifespanVariance = 0.2f;
    c.startSize = 40;
    c.startSizeVariance = 10;
    c.endSize = 8;
    c.endSizeVariance = 4;
    c.emitAngleVariance = 3.1416f;
    c.speed = 420;
    c.speedVariance = 120;
    c.gravityY = -500;
    c.startColor = {1, 1, 0.6f, 1};
    c.endColor = {1, 0.5f, 0.8f, 0};
    auto material = std::make_shared<engine::Material>();
    material->SetMainTexture(SparkTexture());
    burst->SetMaterial(material);
    burst->playOnAwake = false;
    object->SetActive(true);
    return burst;
}

// One wardrobe item: dropped on the doll it stays there with a burst and a sound, anywhere else it goes back.
class DressItem final : public engine::Behaviour {
public:
    DressItem(std::string item, engine::Ref<resident::Particle2DUGUI> burst)
        : item_(std::move(item)), burst_(std::move(burst)) {}

protected:
    void Awake() override {
        auto* drag = gameObject().AddComponent<resident::UGUIDrag>();
        drag->rayCastMask = engine::LayerBit(kDollLayer);
        drag->sendHoverEvent = true;
        drag->dragingParent = gameObject().parent()->name();
        drag->dragChangeScale = 1.15f;
        drag->backEffect = resident::DragBackEffect::TweenPosition;
        drag->backDuring = 0.35f;
        drag->tweenEase = engine::Ease::OutBack;
        drag->OnDropColliderAction.Add(
            [this](resident::UGUIDrag&, const resident::ColliderArray& hits) { onDoll_ = !hits.empty(); });
        drag->OnEndDragAction.Add([this](resident::UGUIDrag& d, engine::PointerEventData*) { Dropped(d); });
    }

private:
    void Dropped(resident::UGUIDrag& drag) {
        if (!onDoll_) {
            engine::Log::Info("NextPage>>> the " + item_ + " goes back to the wardrobe");
            drag.BackPosition();
            return;
        }
        engine::Log::Info("NextPage>>> the doll wears the " + item_);
        if (auto* burst = burst_.Get()) {
            burst->transform().SetPosition(transform().position());
            burst->Stop(true);
            burst->Play();
        }
        resident::AudioManager::Instance()->PlaySoundEffect(kDropSound, 1, 0, false);
    }

    std::string item_;
    engine::Ref<resident::Particle2DUGUI> burst_;
    bool onDoll_ = false;
};

} // namespace

void BuildPage(SceneObject& page, const PageLook& look) {
    if (auto* background = page.FindChild("Background"))
        if (auto* image = background->GetComponent<engine::Image>())
            image->SetSprite(GradientSprite(look.backgroundTop, look.backgroundBottom));

    auto* doll = AddImage(page, "Doll", kDollPosition, kDollSize);
    doll->SetSprite(DollSprite());
    doll->SetRaycastTarget(false);
    auto* body = doll->gameObject().AddComponent<engine::BoxCollider2D>();
    body->SetSize(kDollSize);
    body->SetLayer(kDollLayer);

    auto* wardrobe = AddImage(page, "Wardrobe", kWardrobePosition, kWardrobeSize);
    wardrobe->SetColor({1, 1, 1, 0.55f});
    wardrobe->SetRaycastTarget(false);

    // Made first, drawn last: the items are placed before it below.
    resident::Particle2DUGUI* burst = AddBurst(page);
    for (std::size_t i = 0; i < look.items.size() && i < kShelves.size(); ++i) {
        const std::string& name = look.items[i];
        auto* item = AddImage(page, name, kShelves[i], {kItemSize, kItemSize});
        item->SetSprite(ItemSprite(name, kItemColors[i % kItemColors.size()]));
        item->gameObject().AddComponent<DressItem>(name, engine::Ref<resident::Particle2DUGUI>(burst));
    }
    burst->gameObject().SetAsLastSibling();

    if (SceneObject* moreGames = resident::MoreGameButton::ShowMoreGameBtn()) {
        moreGames->SetParent(&page, false);
        engine::RequireRectTransform(*moreGames).SetAnchoredPosition(kMoreGamesPosition);
    }
}

} // namespace dressup
