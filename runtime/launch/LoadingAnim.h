#pragma once
// The loading character of the launch page: scaled to the canvas height, an intro, then the idle loop "2";
// on request the outro "3", after which it hands control back.
#include "engine/core/Component.h"
#include "engine/core/NamedEvents.h"

#include <functional>
#include <memory>

namespace engine {
class AudioClip;
class SkeletonAnimation;
class TemplateSettings;
} // namespace engine

namespace resident {

class LoadingAnim : public engine::Behaviour {
public:
    static constexpr const char* kIdle = "2";
    static constexpr const char* kOutro = "3";

    std::shared_ptr<engine::AudioClip> startVoice;
    std::shared_ptr<engine::AudioClip> endVoice;
    engine::SkeletonAnimation* ani = nullptr; // on this object, which owns it
    engine::HandlerId aniComplete = 0;

    // Plays the outro; when it completes, hides "LoadingBarGroup" and, with a callback, hands back through it
    // and deactivates the character.
    void PlayCompleteAni(std::function<void()> callback);

    // The scale for a canvas of that height: 0.6 at 960, 0.8 at 1329.
    static float ScaleForHeight(float height) { return (height - 960) * 0.2f / 369 + 0.6f; }

    // Template settings: "startVoice", "endVoice" (built-in resource names).
    void Configure(const engine::TemplateSettings& settings);

protected:
    void Start() override;
};

} // namespace resident
