/*
 * Builds a dress-up page out of scene objects and runs its drag-and-drop play. BuildPage lays out
 * the doll, shelves, news board, reset button and bursts, and gives each item a DressItem that
 * turns drag events into a call to DressUp::Dropped. DressUp keeps the map of worn slots, from
 * which it decides who is sent back, when the reward plays and when the ad is asked for. Icons,
 * news text and burst settings arrive through load callbacks, which hold a Ref and test it before
 * touching the object.
 */
#include "Wardrobe.h"

#include "DressupArt.h"
#include "engine/bundle/Resources.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/core/SceneObject.h"
#include "engine/media/Material.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/physics2d/Collider2D.h"
#include "engine/physics2d/Physics2D.h"
#include "engine/tween/TransformTweens.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiElement.h"
#include "runtime/assets/DynamicAsset.h"
#include "runtime/assets/ResManager.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/kit/UGUIDrag.h"
#include "runtime/kit/particles/Particle2DUGUI.h"
#include "runtime/kit/particles/PexConfig.h"
#include "runtime/services/MoreGameButton.h"
#include "runtime/services/SDKManager.h"

#include <array>
#include <map>
#include <memory>

namespace dressup {
namespace {

using engine::Color;
using engine::Ref;
using engine::SceneObject;
using engine::Vector2;
using resident::ResManager;

// Positions are centres, so the doll spans x from -560 to -200 and y from -420 to 300. The slot
// heights in SlotOf are chosen within that span and must follow if the doll is moved vertically;
// only x is derived from here.
constexpr Vector2 kDollPosition{-380, -60}, kDollSize{360, 720};
constexpr Vector2 kWardrobePosition{560, -40}, kWardrobeSize{520, 760};
// Shelf columns are 240 apart and rows 210, so squares of 150 leave gaps of 90 across and 60 down.
// A larger item size eats into those gaps.
constexpr float kItemSize = 150;
// Items fill the wardrobe two to a shelf.
constexpr std::array<Vector2, 8> kShelves{
    {{440, 220}, {680, 220}, {440, 10}, {680, 10}, {440, -200}, {680, -200}, {440, -410}, {680, -410}}};
constexpr Vector2 kMoreGamesPosition{840, 440};
constexpr Vector2 kResetPosition{30, -440}, kResetSize{260, 90};
constexpr Vector2 kBoardPosition{30, -110}, kBoardSize{380, 360};
constexpr float kMoveSeconds = 0.3f;
// The reward plays out before the house ad comes up.
constexpr double kAdDelay = 1.5;

// The content's own files, installed under the main app's raw folder (a hot update replaces them).
constexpr const char* kAtlas = "mainappraw/art/wardrobe.xml";
constexpr const char* kSparkle = "mainappraw/fx/sparkle.pex";
constexpr const char* kRewardBurst = "mainappraw/fx/reward.pex";
constexpr const char* kPoster = "mainappraw/art/poster.png";
constexpr const char* kNews = "mainappraw/news.txt";
// The remote value greeting the player: the content version picks its key ("greeting_2" for version 2).
constexpr const char* kGreetingKey = "greeting_";

// Where an item sits on the doll: the slot it takes (one item a slot) and its centre from the page's centre.
struct Slot {
    std::string name;
    Vector2 position;
};

// Items that return the same slot name displace each other: hat and crown both take "head", at
// slightly different heights. A name not listed here becomes its own slot on the dress, so "bag"
// gives the slot "bag" at (-380, -40). The match is exact, including case.
Slot SlotOf(const std::string& item) {
    if (item == "hat")
        return {"head", {kDollPosition.x, 280}};
    if (item == "crown")
        return {"head", {kDollPosition.x, 262}};
    if (item == "scarf")
        return {"neck", {kDollPosition.x + 12, 78}}; // its band under her chin, its end down the dress
    if (item == "shoes")
        return {"feet", {kDollPosition.x, -392}};
    return {item, {kDollPosition.x, -40}}; // on the dress
}

// An element of the page, centred at a point given from the page's centre.
engine::RectTransform& Place(SceneObject& object, Vector2 position, Vector2 size) {
    auto& rt = engine::RequireRectTransform(object);
    rt.SetSizeDelta(size);
    rt.SetAnchoredPosition(position);
    return rt;
}

// The name matters beyond the scene tree: LoadIcons looks up an item's sprite by its object's
// name.
engine::Image* AddImage(SceneObject& parent, const std::string& name, Vector2 position, Vector2 size) {
    auto* object = SceneObject::Create(name, &parent);
    Place(*object, position, size);
    return object->AddComponent<engine::Image>();
}

engine::Text* AddText(SceneObject& parent, const std::string& name, Vector2 position, Vector2 size, int fontSize,
                      Color color) {
    auto* object = SceneObject::Create(name, &parent);
    Place(*object, position, size);
    auto* text = object->AddComponent<engine::Text>();
    text->SetFontSize(fontSize);
    text->SetColor(color);
    // A label must not catch the pointer, or it would cover the button it is written on.
    text->SetRaycastTarget(false);
    return text;
}

// A burst whose look comes from a particle description file of the content, loaded through the resource
// manager; the spark image is the module's own.
resident::Particle2DUGUI* AddBurst(SceneObject& page, const std::string& name, const std::string& description) {
    auto* object = SceneObject::Create(name, &page);
    Place(*object, {}, {10, 10});
    object->SetActive(false); // the settings are in place before it wakes
    auto* burst = object->AddComponent<resident::Particle2DUGUI>();
    burst->SetRaycastTarget(false); // it sits where an item was dropped, which must stay pickable
    auto material = std::make_shared<engine::Material>();
    material->SetMainTexture(SparkTexture());
    burst->SetMaterial(material);
    // Turned off while the object is still inactive, so that waking it does not start a burst
    // nobody asked for.
    burst->playOnAwake = false;
    object->SetActive(true);
    auto asset = std::make_shared<ResManager::Asset>(description, ResManager::AssetType::Text,
                                                     ResManager::AssetPath::PersistentData);
    ResManager::Instance()->LoadAsset(
        asset,
        [burst = Ref<resident::Particle2DUGUI>(burst), description](const auto& loaded) {
            // A load without text is parsed as an empty description. When parsing fails, the burst
            // keeps the settings it already has.
            auto result = resident::PexConfig::ParsePexConfig(loaded->text.value_or(""));
            if (!result) {
                engine::Log::Error("NextPage>>> " + description + ": " + result.error());
                return;
            }
            if (auto* b = burst.Get()) {
                *b->configValues = result.config();
                // Set after the whole configuration is copied in, since the copy would overwrite
                // it. Whatever the file says about looping, a drop gets a single burst.
                b->configValues->isLooop = false;
                b->ResetParticle();
            }
        },
        [description](const auto&) { engine::Log::Error("NextPage>>> no particle description " + description); });
    return burst;
}

class DressUp;

// One wardrobe item: the drag, and where it belongs (its shelf, its slot on the doll).
class DressItem final : public engine::Behaviour {
public:
    // The slot is worked out from item_, not from the parameter, which has been moved from by
    // then. This relies on item_ being declared before slot_, as members are initialised in
    // declaration order.
    DressItem(std::string item, Vector2 shelf, Ref<DressUp> page)
        : item_(std::move(item)), shelf_(shelf), slot_(SlotOf(item_)), page_(std::move(page)) {}

    const std::string& item() const { return item_; }
    const Slot& slot() const { return slot_; }
    void MoveTo(Vector2 position) {
        auto& rt = engine::RequireRectTransform(gameObject());
        // An item can be sent elsewhere while still moving, for example by a reset just after a
        // drop. The earlier tween has to go first, or both would write the position.
        engine::Tweens::Kill(&rt);
        engine::DOAnchorPos(rt, position, kMoveSeconds).SetEase(engine::Ease::OutBack);
    }
    void BackToShelf() { MoveTo(shelf_); }

protected:
    void Awake() override;

private:
    std::string item_;
    Vector2 shelf_;
    Slot slot_;
    Ref<DressUp> page_;
    // Carries the drop query's answer from one drag callback to the next; it does not say whether
    // the item is worn, which is what DressUp::worn_ records.
    bool onDoll_ = false;
};

// The page's play: who wears which slot, the sparkles, the reward and the reset.
class DressUp final : public engine::Behaviour {
public:
    void Add(DressItem& item) { items_.emplace_back(&item); }
    void SetBursts(resident::Particle2DUGUI& sparkle, resident::Particle2DUGUI& reward) {
        sparkle_ = &sparkle;
        reward_ = &reward;
    }

    // Example: with the hat worn, dropping the crown finds the hat under "head", sends it to its
    // shelf and stores the crown under the same key.
    void Dropped(DressItem& item, bool onDoll) {
        Ref<DressItem> ref(&item);
        const std::string& slot = item.slot().name;
        if (!onDoll) {
            engine::Log::Info("NextPage>>> the " + item.item() + " goes back to the wardrobe");
            // The slot is freed only if this very item holds it. A crown let go beside the doll
            // while the hat is worn must leave the hat's entry alone.
            if (auto it = worn_.find(slot); it != worn_.end() && it->second == ref)
                worn_.erase(it);
            item.BackToShelf();
            return;
        }
        // Comparing with ref covers a worn item dropped on the doll again: it must not be sent to
        // its shelf, only moved back to its slot.
        if (auto it = worn_.find(slot); it != worn_.end() && it->second && it->second != ref) {
            engine::Log::Info("NextPage>>> the " + it->second->item() + " makes room for the " + item.item());
            it->second->BackToShelf();
        }
        // An item may move from one slot to another only through the wardrobe: it has one slot.
        worn_[slot] = ref;
        item.MoveTo(item.slot().position);
        engine::Log::Info("NextPage>>> the doll wears the " + item.item());
        Play(sparkle_, item.slot().position);
        resident::AudioManager::Instance()->PlaySoundEffect(kDropSound, 1, 0, false);
        // Asked after worn_ is updated, so the item just dropped counts.
        if (AllDressed())
            Reward();
    }

    void SetResetButton(engine::Button& button) {
        // The handler uses a plain this pointer, so it must not run after this component is gone;
        // the subscription is held as a member for that reason of lifetime.
        resetClick_ = button.onClick.Subscribe([this] { ResetAll(); });
    }

    void ResetAll() {
        engine::Log::Info("NextPage>>> reset: everything back to the wardrobe");
        // The map is emptied here because BackToShelf only moves an item and does not touch worn_.
        // Clearing rewarded_ lets the next full outfit earn the reward again.
        worn_.clear();
        rewarded_ = false;
        for (auto& item : items_)
            if (item)
                item->BackToShelf();
    }

private:
    // Every slot some item can take is worn.
    bool AllDressed() const {
        // The slots needed are derived from the items on the page: with hat, crown and scarf,
        // "head" and "neck" are enough, and either headpiece fills the first. Items that no longer
        // exist are skipped, and a page without items never counts as dressed.
        for (const auto& item : items_)
            if (item && !worn_.count(item->slot().name))
                return false;
        return !items_.empty();
    }

    void Play(Ref<resident::Particle2DUGUI>& burst, Vector2 at) {
        // An unset or vanished burst is skipped. The one burst object is shared by successive
        // drops, so it is moved and stopped before it plays again.
        if (auto* b = burst.Get()) {
            engine::RequireRectTransform(b->gameObject()).SetAnchoredPosition(at);
            b->Stop(true);
            b->Play();
        }
    }

    void Reward() {
        // Taking an item off and putting it back completes the outfit a second time; the flag
        // keeps that from repeating the reward until ResetAll clears it.
        if (rewarded_)
            return;
        rewarded_ = true;
        engine::Log::Info("NextPage>>> all dressed!");
        Play(reward_, {kDollPosition.x, kDollPosition.y + 120});
        resident::AudioManager::Instance()->PlaySoundEffect(kRewardSound, 1, 0, false);
        StartRoutine(ShowHouseAd());
    }

    engine::Routine ShowHouseAd() {
        // The wait suspends only this routine, so the player can go on dragging meanwhile.
        co_await engine::WaitForSeconds{kAdDelay};
        engine::Log::Info("NextPage>>> asking for an ad: " + std::string(kRewardAdReason));
        // The callback captures nothing from the page, so it does not depend on the page still
        // being there when the ad ends.
        resident::SDKManager::Instance().ShowAds(resident::AdsType::INTERSTITIAL, kRewardAdReason, [](bool shown) {
            engine::Log::Info(std::string("NextPage>>> the ad ") + (shown ? "was shown" : "could not be shown"));
        });
    }

    std::vector<Ref<DressItem>> items_;
    // Keyed by slot name, which allows one item a slot; a missing key means the slot is bare.
    std::map<std::string, Ref<DressItem>> worn_;
    Ref<resident::Particle2DUGUI> sparkle_, reward_;
    engine::Subscription resetClick_;
    bool rewarded_ = false;
};

void DressItem::Awake() {
    auto* drag = gameObject().AddComponent<resident::UGUIDrag>();
    // The query sees the doll's layer alone, which is why any hit at all can be read below as
    // being on the doll.
    drag->rayCastMask = engine::LayerBit(kDollLayer);
    drag->sendHoverEvent = true;
    // The parent is dereferenced and passed by name, so an item must already be below the page
    // when it wakes.
    drag->dragingParent = gameObject().parent()->name();
    drag->dragChangeScale = 1.15f;
    // Judged where the item is let go: the item, which trails the finger, is put there first, so that a
    // quick flick onto the doll lands on her.
    drag->OnPrevEndDragAction.Add([](resident::UGUIDrag& d, engine::PointerEventData*) {
        if (d.dragTarget)
            d.dragTarget->SetPosition(d.dragTargetWorldPos());
    });
    drag->OnDropColliderAction.Add(
        [this](resident::UGUIDrag&, const resident::ColliderArray& hits) { onDoll_ = !hits.empty(); });
    // Needs the drop query's callback to have run first, as it reads onDoll_.
    drag->OnEndDragAction.Add([this](resident::UGUIDrag&, engine::PointerEventData*) {
        if (auto* page = page_.Get())
            page->Dropped(*this, onDoll_);
        // Cleared after each drag, so that an old hit cannot decide a later drop.
        onDoll_ = false;
    });
}

// The wardrobe's icons, cut from the content's atlas.
void LoadIcons(std::vector<Ref<engine::Image>> items) {
    auto atlas = std::make_shared<ResManager::Asset>(kAtlas, ResManager::AssetType::Sprites,
                                                     ResManager::AssetPath::PersistentData);
    ResManager::Instance()->LoadAsset(
        atlas,
        [items](const auto& loaded) {
            for (const auto& ref : items) {
                auto* image = ref.Get();
                if (!image)
                    continue;
                // An item named "hat" takes the atlas sprite "hat". One without a match keeps its
                // place and can still be worn; only its picture is lacking.
                if (auto it = loaded->sprites->find(image->gameObject().name()); it != loaded->sprites->end())
                    image->SetSprite(it->second);
                else
                    engine::Log::Warning("NextPage>>> no icon for " + image->gameObject().name());
            }
        },
        [](const auto&) { engine::Log::Error(std::string("NextPage>>> no wardrobe atlas ") + kAtlas); });
}

// The news board: the content's poster (a dynamic image, so a hot update changes it) over its news text.
void AddNewsBoard(SceneObject& page) {
    auto* board = AddImage(page, "NewsBoard", kBoardPosition, kBoardSize);
    board->SetColor({1, 1, 1, 0.7f});
    board->SetRaycastTarget(false);
    // Positions here are from the board's centre: the poster covers y from -60 to 160 and the news
    // text from -170 to -80, leaving 20 between them.
    auto* poster = AddImage(board->gameObject(), "Poster", {0, 50}, {340, 220});
    poster->SetRaycastTarget(false);
    poster->gameObject().AddComponent<resident::DynamicAsset>()->url(kPoster);
    auto* news = AddText(board->gameObject(), "News", {0, -125}, {350, 90}, 24, {0.35f, 0.25f, 0.45f, 1});
    auto text =
        std::make_shared<ResManager::Asset>(kNews, ResManager::AssetType::Text, ResManager::AssetPath::PersistentData);
    ResManager::Instance()->LoadAsset(text, [news = Ref<engine::Text>(news)](const auto& loaded) {
        if (auto* t = news.Get())
            t->SetText(loaded->text.value_or(""));
    });
}

void AddResetButton(SceneObject& page, DressUp& play) {
    // Unlike the decorative images, this one keeps its raycast target, because the button needs
    // the pointer.
    auto* image = AddImage(page, "Reset", kResetPosition, kResetSize);
    image->SetSprite(engine::Resources::Current().Load<engine::Sprite>("ui/button"));
    auto* button = image->gameObject().AddComponent<engine::Button>();
    AddText(image->gameObject(), "Label", {}, kResetSize, 34, {1, 1, 1, 1})->SetText("重来 Reset");
    play.SetResetButton(*button);
}

} // namespace

void BuildPage(SceneObject& page, const PageLook& look) {
    // Background and title are optional: each is looked up by name and skipped when the object or
    // its component is absent.
    if (auto* background = page.FindChild("Background"))
        if (auto* image = background->GetComponent<engine::Image>())
            image->SetSprite(GradientSprite(look.backgroundTop, look.backgroundBottom));
    // An empty greeting leaves the title's own text in place.
    if (auto* title = page.FindChild("Title"))
        if (auto* text = title->GetComponent<engine::Text>())
            if (auto greeting =
                    resident::SDKManager::Instance().remoteConfig.GetRemoteValue(kGreetingKey + look.contentVersion);
                !greeting.empty())
                text->SetText(greeting);

    // Created before the button and the items, which both need it.
    auto* play = page.AddComponent<DressUp>();
    auto* doll = AddImage(page, "Doll", kDollPosition, kDollSize);
    doll->SetSprite(DollSprite());
    doll->SetRaycastTarget(false);
    auto* body = doll->gameObject().AddComponent<engine::BoxCollider2D>();
    // The collider matches the picture's full rectangle, so a drop on its empty corners also
    // counts as on the doll.
    body->SetSize(kDollSize);
    body->SetLayer(kDollLayer);

    auto* wardrobe = AddImage(page, "Wardrobe", kWardrobePosition, kWardrobeSize);
    wardrobe->SetColor({1, 1, 1, 0.55f});
    wardrobe->SetRaycastTarget(false);
    AddNewsBoard(page);
    AddResetButton(page, *play);

    // Made before the items, drawn after them: moved last below.
    auto* sparkle = AddBurst(page, "Sparkle", kSparkle);
    auto* reward = AddBurst(page, "RewardBurst", kRewardBurst);
    play->SetBursts(*sparkle, *reward);
    std::vector<Ref<engine::Image>> icons;
    // Stops at the shorter of the two lists. With nine items the ninth gets no shelf, is not
    // created and so is not needed for the reward.
    for (std::size_t i = 0; i < look.items.size() && i < kShelves.size(); ++i) {
        auto* item = AddImage(page, look.items[i], kShelves[i], {kItemSize, kItemSize});
        icons.emplace_back(item);
        play->Add(*item->gameObject().AddComponent<DressItem>(look.items[i], kShelves[i], Ref<DressUp>(play)));
    }
    LoadIcons(std::move(icons));
    // Siblings are drawn in order, so this lifts both bursts above the items, with the reward on
    // top.
    sparkle->gameObject().SetAsLastSibling();
    reward->gameObject().SetAsLastSibling();

    // No button may be offered, in which case the corner stays empty. The position is set after
    // the parent, since it is measured within the page.
    if (SceneObject* moreGames = resident::MoreGameButton::ShowMoreGameBtn()) {
        moreGames->SetParent(&page, false);
        engine::RequireRectTransform(*moreGames).SetAnchoredPosition(kMoreGamesPosition);
    }
}

} // namespace dressup
