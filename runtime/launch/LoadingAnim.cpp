#include "runtime/launch/LoadingAnim.h"

#include "engine/anim/SkeletonAnimation.h"
#include "engine/bundle/Resources.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/AudioClip.h"
#include "engine/ui/RectTransform.h"
#include "runtime/kit/AudioManager.h"

namespace resident {
namespace {
constexpr float kEndVoiceDelay = 2;
}

void LoadingAnim::Configure(const engine::TemplateSettings& settings) {
    auto& resources = engine::Resources::Current();
    if (auto name = settings.GetString("startVoice"); !name.empty())
        startVoice = resources.Load<engine::AudioClip>(name);
    if (auto name = settings.GetString("endVoice"); !name.empty())
        endVoice = resources.Load<engine::AudioClip>(name);
}

void LoadingAnim::Start() {
    if (auto* canvas = engine::SceneObject::Find("Canvas"))
        if (auto* rect = canvas->GetComponent<engine::RectTransform>()) {
            float s = ScaleForHeight(rect->rect().height);
            transform().SetLocalScale({s, s, s});
        }
    ani = gameObject().GetComponent<engine::SkeletonAnimation>();
    if (ani) {
        aniComplete = ani->state().Complete.Add([this](const engine::TrackEntry&) {
            ani->state().SetAnimation(0, kIdle, true);
            ani->state().Complete.Remove(aniComplete);
        });
    }
    if (startVoice)
        AudioManager::Instance()->PlaySoundEffect(startVoice, 1, 0);
}

void LoadingAnim::PlayCompleteAni(std::function<void()> callback) {
    if (!ani)
        return;
    aniComplete = ani->state().Complete.Add([this, callback = std::move(callback)](const engine::TrackEntry&) {
        if (auto* bar = engine::SceneObject::Find("LoadingBarGroup"))
            bar->SetActive(false);
        if (!callback)
            return;
        ani->state().Complete.Remove(aniComplete);
        callback();
        gameObject().SetActive(false);
    });
    ani->state().SetAnimation(0, kOutro, false);
    if (endVoice)
        AudioManager::Instance()->PlaySoundEffect(endVoice, 1, kEndVoiceDelay);
}

} // namespace resident
