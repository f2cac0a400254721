/*
 * Runs the consent popup from template settings to closing. Configure stores objects and button
 * operations, Awake turns them into components and click subscriptions, and Start scales the panel
 * up, then switches block off. Accepting and declining both end in CloseAni, which switches block
 * on again and scales the panel down before the popup is put away.
 */
#include "runtime/launch/PolicyGate.h"

#include "engine/bundle/Resources.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/io/Prefs.h"
#include "engine/media/AudioClip.h"
#include "engine/tween/TransformTweens.h"
#include "engine/ui/Button.h"
#include "engine/ui/RectTransform.h"
#include "runtime/kit/AudioManager.h"
#include "runtime/platform/InterfaceManager.h"

namespace resident {
namespace {
constexpr float kAnimationSeconds = 0.5f;
}

void PolicyGate::Configure(const engine::TemplateSettings& settings) {
    containerObject_ = settings.GetObject("container");
    block = settings.GetObject("block");
    if (auto name = settings.GetString("playVoice"); !name.empty())
        playVoice = engine::Resources::Current().Load<engine::AudioClip>(name);
    // Pairs each key with the member function its button will call; a key that yields no object is
    // skipped.
    for (auto [key, operation] : {std::pair<const char*, Operation>{"yesButton", &PolicyGate::ClickedYesBtn},
                                  {"noButton", &PolicyGate::ClickedNoBtn},
                                  {"privacyButton", &PolicyGate::OnClickedPrivacy}})
        if (auto* object = settings.GetObject(key))
            buttonObjects_.emplace_back(object, operation);
}

// A template adds its objects' components after configuring those of the objects before them, so the
// components the settings point at are there only when the popup wakes.
void PolicyGate::Awake() {
    if (containerObject_)
        container = containerObject_->GetComponent<engine::RectTransform>();
    // Each closure copies its operation, so it stays valid after buttonObjects_ is cleared.
    for (auto& [object, operation] : buttonObjects_)
        if (auto* button = object ? object->GetComponent<engine::Button>() : nullptr)
            buttons_.push_back(button->onClick.Subscribe([this, operation = operation] { (this->*operation)(); }));
    buttonObjects_.clear();
}

void PolicyGate::Start() {
    // The member initialiser took privacyUrl at construction; reading it again picks up a later
    // change, and overwrites a url assigned before Start.
    url = privacyUrl;
    gameObject().DontDestroyOnLoad();
    if (!container)
        return;
    engine::DOScale(*container, 1.0f, kAnimationSeconds).OnComplete([this] {
        if (block)
            block->SetActive(false);
    });
}

void PolicyGate::PlayVoice() {
    if (playVoice)
        AudioManager::Instance()->PlaySoundEffect(playVoice, 1, 0);
}

void PolicyGate::ClickedYesBtn() {
    PlayVoice();
    engine::Prefs::SetInt(kAgreed, 1);
    CloseAni();
}

void PolicyGate::ClickedNoBtn() {
    PlayVoice();
    // Closing follows the quit request, so declining also resets the pop flag and calls onClose,
    // but leaves kAgreed unwritten.
    InterfaceManager::QuitGame();
    CloseAni();
}

// Leaves the popup open, so the player still has to accept or decline.
void PolicyGate::OnClickedPrivacy() {
    PlayVoice();
    InterfaceManager::openUrlInAPP(url);
}

void PolicyGate::CloseAni() {
    if (block)
        block->SetActive(true);
    // Runs at once without a panel, otherwise after the scale-out. onClose comes last, when the
    // flag is already 0 and the popup inactive.
    auto finish = [this] {
        engine::Prefs::SetInt(kIsPopPP, 0);
        gameObject().SetActive(false);
        if (onClose)
            onClose();
    };
    if (!container)
        return finish();
    engine::DOScale(*container, 0.0f, kAnimationSeconds).OnComplete(finish);
}

} // namespace resident
