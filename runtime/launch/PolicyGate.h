#pragma once
// The privacy-consent popup: its panel scales in, the player accepts (recorded in "Agreed"), declines (the
// app quits) or reads the policy in the in-app browser; the panel scales out and "IsPopPP" goes back to 0.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Ref.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class AudioClip;
class RectTransform;
class SceneObject;
class TemplateSettings;
} // namespace engine

namespace resident {

class PolicyGate : public engine::Behaviour {
public:
    static constexpr const char* kAgreed = "Agreed";
    static constexpr const char* kIsPopPP = "IsPopPP";

    // The privacy policy page, a setting of the build.
    static inline std::string privacyUrl;

    std::string url = privacyUrl;
    engine::Ref<engine::RectTransform> container;
    engine::Ref<engine::SceneObject> block;
    std::shared_ptr<engine::AudioClip> playVoice;
    std::function<void()> onClose;

    void ClickedYesBtn();
    void ClickedNoBtn();
    void OnClickedPrivacy();
    void CloseAni();

    // Template settings: "container" and "block" (object paths), "playVoice" (a built-in resource name),
    // and "yesButton", "noButton", "privacyButton" (paths of the buttons that call the three operations).
    void Configure(const engine::TemplateSettings& settings);

protected:
    void Awake() override;
    void Start() override;

private:
    using Operation = void (PolicyGate::*)();
    void PlayVoice();
    // The objects the settings name; their components are looked up once the whole template is built.
    engine::Ref<engine::SceneObject> containerObject_;
    std::vector<std::pair<engine::Ref<engine::SceneObject>, Operation>> buttonObjects_;
    std::vector<engine::Subscription> buttons_;
};

} // namespace resident
