/*
 * Runs a button that cycles through the icons of the services manager's moregameList and opens the
 * store page of an entry when tapped. Show reads the stored position, reports the display and
 * starts the IconCycle routine; starting, re-enabling and the message about finished downloads all
 * go through it. The routine advances m_iconIndex and OnTap reads it, so the index is the link
 * between the two. The previous routine is stopped before another starts, so a single cycle drives
 * the images.
 */
#include "runtime/services/MoreGameButton.h"

#include "engine/bundle/Resources.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/core/Text.h"
#include "engine/io/Prefs.h"
#include "engine/media/Material.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/tween/Tween.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasRenderer.h"
#include "engine/ui/Image.h"
#include "runtime/kit/particles/Particle2DPlayback.h"
#include "runtime/platform/InterfaceManager.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/services/SDKManager.h"

namespace resident {
namespace {

// Seconds for the spin and for each fade. The routine waits this same time before changing the
// sprite, so the three must stay equal for the change to fall at the end of the fade-out.
constexpr float kTurn = 0.3f;

// The index after `index` in a list of `count` entries, wrapped into range: the stored "moregameicon" may hold
// any number, and adding one to the largest would overflow.
int NextIndex(int index, int count) {
    // With three entries, -1 gives (-1 + 3 + 1) % 3 = 0, 2 wraps to 0, and a stored 7 gives (1 + 3
    // + 1) % 3 = 2. The count must be above zero, which the calling loop ensures by not running
    // for an empty list.
    return (index % count + count + 1) % count;
}

engine::Image* ImageOf(engine::SceneObject& root, std::string_view child) {
    auto* object = root.FindChild(child);
    return object ? object->GetComponent<engine::Image>() : nullptr;
}

// The tween holds a Ref instead of the bare reference, so steps that run after the image is
// destroyed do nothing. Each step reads the current colour again and replaces only its alpha.
engine::Tween FadeTo(engine::Image& image, float alpha, float duration) {
    engine::Ref<engine::Image> ref(&image);
    return engine::Tweens::To<float>(
        &image, [ref] { return ref ? ref->color().a : 0.0f; },
        [ref](float a) {
            if (!ref)
                return;
            auto c = ref->color();
            ref->SetColor({c.r, c.g, c.b, a});
        },
        alpha, duration);
}

// The element's material, as the canvas draws it.
void GiveMaterial(engine::Image* image, const std::shared_ptr<engine::Material>& material) {
    if (!image)
        return;
    // The renderer is added when the object has none. The texture comes from the sprite the image
    // holds at this moment and is null when there is no sprite.
    auto& object = image->gameObject();
    auto* renderer = object.GetComponent<engine::CanvasRenderer>();
    if (!renderer)
        renderer = object.AddComponent<engine::CanvasRenderer>();
    std::shared_ptr<engine::Texture> texture;
    if (image->sprite())
        texture = image->sprite()->texture();
    renderer->SetMaterial(material, std::move(texture));
}

} // namespace

engine::SceneObject* MoreGameButton::ShowMoreGameBtn() {
    auto asset = engine::Resources::Current().Load<engine::TemplateAsset>(TemplateName);
    engine::SceneObject* object = asset ? asset->Instantiate() : nullptr;
    if (!object)
        return nullptr;
    object->transform().SetLocalPosition({});
    object->transform().SetLocalScale({1, 1, 1});
    return object;
}

MoreGameButton::MoreGameButton() {
    Expose("OnMoreGameAppear", OnMoreGameAppear);
    Expose("OnMoreGameDisappear", OnMoreGameDisappear);
}

void MoreGameButton::Configure(const engine::TemplateSettings& settings) {
    material = std::make_shared<engine::Material>(settings.GetString("material", "UI/Default"));
}

void MoreGameButton::Awake() {
    gameObject().SetName(std::string(TemplateName));
    particle = gameObject().FindChild("particle");
    auto on = [this](const char* name, void (MoreGameButton::*handler)(const std::string&)) {
        // The pointer form of any_cast gives null for a payload that is not a string, so such a
        // message reaches the handler as empty text instead of throwing.
        RegisterMessage(name, [this, handler](const std::any& message) {
            auto* text = std::any_cast<std::string>(&message);
            (this->*handler)(text ? *text : std::string());
        });
    };
    on("OnMoreGameDownloadImagesFinished", &MoreGameButton::OnMoreGameDownloadImagesFinished);
    on("OnMoreGameDidAppear", &MoreGameButton::OnMoreGameDidAppear);
    on("OnMoreGameDidDisappear", &MoreGameButton::OnMoreGameDidDisappear);
}

void MoreGameButton::Start() {
    engine::Log::Info(">>>>>>Start");
    m_bgImage = ImageOf(gameObject(), "BgImage");
    m_frontImage = ImageOf(gameObject(), "FrontImage");
    m_childImage = ImageOf(gameObject(), "IconButton");
    GiveMaterial(m_bgImage.Get(), material);
    GiveMaterial(m_childImage.Get(), material);
    // Both images start white and fully transparent, and stay hidden until the cycle has a first
    // sprite to show.
    for (auto* image : {m_bgImage.Get(), m_frontImage.Get()})
        if (image)
            image->SetColor({1, 1, 1, 0});
    if (auto* icon = m_childImage.Get()) {
        if (auto* button = icon->gameObject().GetComponent<engine::Button>())
            tap_ = button->onClick.Subscribe([this] { OnTap(); });
        // Taps are off until the cycle sets a sprite and turns them on again, since before that
        // there is no icon to tap.
        icon->SetRaycastTarget(false);
        icon->transform().SetLocalScale({1, 1, 1});
        icon->transform().SetLocalPosition({});
    }
    Show();
    // Raised after the images are looked up and the first cycle is running, so that OnEnable may
    // restart the cycle from then on.
    started_ = true;
}

// An enable that comes before Start is ignored, because the images are not bound yet and Start
// calls Show itself.
void MoreGameButton::OnEnable() {
    if (started_)
        Show();
}

void MoreGameButton::OnDisable() {
    StopRoutine(iconRoutine);
    // With -1, OnTap finds no entry and returns. The next Show reads the position from the
    // preferences again.
    m_iconIndex = -1;
}

void MoreGameButton::OnMoreGameDownloadImagesFinished(const std::string&) {
    engine::Log::Info(">>>>>>OnMoreGameDownloadImagesFinished");
    // Restarting makes the cycle search the list at once; otherwise new sprites could wait out the
    // five-second pause.
    Show();
}

void MoreGameButton::OnMoreGameDidAppear(const std::string&) {
    engine::Log::Info(">>>>>>OnMoreGameDidAppear");
    OnMoreGameAppear.Raise();
}

void MoreGameButton::OnMoreGameDidDisappear(const std::string&) {
    engine::Log::Info(">>>>>>OnMoreGameDidDisappear");
    OnMoreGameDisappear.Raise();
}

void MoreGameButton::Show() {
    StopRoutine(iconRoutine);
    // With nothing stored the index is -1, so the first step lands on entry 0. A stored 4 in a
    // list of six starts at entry 5.
    m_iconIndex = engine::Prefs::GetInt(SDKManager::MoregameIconKey, -1);
    // The id is kept in the member because OnTap sends the same value with the click event.
    ads_id = engine::ReplaceAll(SDKManager::Instance().zeph_ads_id, "Vitial", "Moregame");
    AnalyticsManager::SendEvent("moregame_show", AnalyticsManager::Params{{"ads_id", ads_id}});
    iconRoutine = StartRoutine(IconCycle());
}

// Unlike Show, this keeps m_iconIndex and sends no display event, so the cycle goes on with the
// entry after the current one.
void MoreGameButton::RestartCycle() {
    StopRoutine(iconRoutine);
    iconRoutine = StartRoutine(IconCycle());
}

engine::Routine MoreGameButton::IconCycle() {
    for (;;) {
        // The list is fetched again each round, so one that arrives or changes between rounds is
        // picked up.
        const auto& list = SDKManager::Instance().moregameList;
        const int count = list ? static_cast<int>(list->size()) : 0;
        bool found = false;
        // At most one lap is made. If no entry has a sprite, the search ends after count steps and
        // the routine pauses instead of looping without a wait; a lone entry with a sprite is
        // found again each round.
        for (int tried = 0; tried < count && !found; ++tried) {
            m_iconIndex = NextIndex(m_iconIndex, count);
            found = static_cast<bool>((*list)[static_cast<std::size_t>(m_iconIndex)].sprite);
            if (!found)
                engine::Prefs::SetInt(SDKManager::MoregameIconKey, m_iconIndex);
        }
        if (!found) {
            co_await engine::WaitForSeconds{5};
            continue;
        }
        // The sprite is copied before the waits, so the swap below need not index a list that may
        // have changed while the routine was suspended.
        const auto sprite = (*list)[static_cast<std::size_t>(m_iconIndex)].sprite;
        co_await engine::WaitForSeconds{0.1};

        auto& self = transform();
        // The tween may still step after the object is gone, hence the Ref. The turn ends at 360
        // degrees, which looks the same as the starting angle, so nothing has to be reset.
        engine::Ref<engine::Transform> spun(&self);
        engine::Tweens::To<float>(
            &self, [] { return 0.0f; },
            [spun](float angle) {
                if (spun)
                    spun->SetLocalRotation(engine::Quaternion::Euler(0, 0, angle));
            },
            360.0f, kTurn)
            .SetUpdate(true);
        if (auto* icon = m_childImage.Get())
            FadeTo(*icon, 0, kTurn).SetUpdate(true);
        // Waits out the fade so that the old icon is transparent before its sprite is replaced.
        co_await engine::WaitForSeconds{kTurn};

        // Effects play on the first three children at most, and a template with fewer is accepted.
        if (auto* effects = particle.Get())
            for (std::size_t i = 0; i < 3 && i < effects->childCount(); ++i)
                for (auto* effect : effects->GetChild(i)->GetComponents<Particle2DPlayback>())
                    effect->Play();
        for (auto* image : {m_bgImage.Get(), m_frontImage.Get()})
            if (image)
                image->SetColor({1, 1, 1, 1});
        if (auto* icon = m_childImage.Get()) {
            icon->SetSprite(sprite);
            // Alpha is set to 0 explicitly because FadeTo starts from the image's current alpha.
            // On the first round the icon was not faded in before, and this makes it appear the
            // same way as later ones.
            icon->SetColor({1, 1, 1, 0});
            FadeTo(*icon, 1, kTurn).SetUpdate(true);
            icon->SetRaycastTarget(true);
        }
        co_await engine::WaitForSeconds{5};
    }
}

void MoreGameButton::OnTap() {
    const auto& list = SDKManager::Instance().moregameList;
    // The index can be -1 before an entry is found or after a disable, and it can lie past the end
    // if the list has become shorter.
    if (!list || m_iconIndex < 0 || static_cast<std::size_t>(m_iconIndex) >= list->size())
        return;
    const MoregameStruct& game = (*list)[static_cast<std::size_t>(m_iconIndex)];
    AnalyticsManager::SendEvent(
        "button_click", AnalyticsManager::Params{{"from", engine::Prefs::GetString(FromKey)}, {"button", "moregame"}});
    AnalyticsManager::SendEvent(
        "moregame_clicked",
        AnalyticsManager::Params{{"icon", game.icon_name}, {"store_id", game.store_id}, {"ads_id", ads_id}});
    // The campaign is the icon name up to its first dot with "moregame" shortened:
    // "moregame_puzzle.png" gives "moregame_puzzle", then "mg_puzzle". A name without a dot is
    // used whole, as find then returns npos.
    const std::string campaign =
        engine::ReplaceAll(game.icon_name.substr(0, game.icon_name.find('.')), "moregame", "mg");
    // The equals signs and ampersands inside the referrer are percent-encoded, so the three utm
    // fields stay one value instead of splitting into separate parameters of the address.
    InterfaceManager::openApplicationMarket(
        "market://details?id=" + game.store_id +
        "&referrer=utm_source%3Dmoregame%26utm_medium%3Dmoregame%26utm_campaign%3D" + campaign);
    // Comes last, after the final use of the list entry, and moves the button on to the next icon
    // without waiting for the current pause to end.
    RestartCycle();
}

} // namespace resident
