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
    if (auto* c = settings.GetObject("container")) container = c->GetComponent<engine::RectTransform>();
    block = settings.GetObject("block");
    if (auto name = settings.GetString("playVoice"); !name.empty())
        playVoice = engine::Resources::Current().Load<engine::AudioClip>(name);
    auto wire = [&](const char* key, void (PolicyGate::*operation)()) {
        auto* object = settings.GetObject(key);
        auto* button = object ? object->GetComponent<engine::Button>() : nullptr;
        if (button) buttons_.push_back(button->onClick.Subscribe([this, operation] { (this->*operation)(); }));
    };
    wire("yesButton", &PolicyGate::ClickedYesBtn);
    wire("noButton", &PolicyGate::ClickedNoBtn);
    wire("privacyButton", &PolicyGate::OnClickedPrivacy);
}

void PolicyGate::Start() {
    url = privacyUrl;
    gameObject().DontDestroyOnLoad();
    if (!container) return;
    engine::DOScale(*container, 1.0f, kAnimationSeconds).OnComplete([this] {
        if (block) block->SetActive(false);
    });
}

void PolicyGate::PlayVoice() {
    if (playVoice) AudioManager::Instance()->PlaySoundEffect(playVoice, 1, 0);
}

void PolicyGate::ClickedYesBtn() {
    PlayVoice();
    engine::Prefs::SetInt(kAgreed, 1);
    CloseAni();
}

void PolicyGate::ClickedNoBtn() {
    PlayVoice();
    InterfaceManager::QuitGame();
    CloseAni();
}

void PolicyGate::OnClickedPrivacy() {
    PlayVoice();
    InterfaceManager::openUrlInAPP(url);
}

void PolicyGate::CloseAni() {
    if (block) block->SetActive(true);
    auto finish = [this] {
        engine::Prefs::SetInt(kIsPopPP, 0);
        gameObject().SetActive(false);
        if (onClose) onClose();
    };
    if (!container) return finish();
    engine::DOScale(*container, 0.0f, kAnimationSeconds).OnComplete(finish);
}

} // namespace resident
