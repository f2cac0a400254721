#pragma once
// The more-games button: cycles through the more-games entries of the services configuration that are not
// installed and whose icon is loaded, one icon every 5 s with a spin, a fade and a particle burst; a tap sends
// two events and opens the store page of the app on show, with a referral query. The game places the
// button, made from the built-in template "[MoreGameButton]" (children "BgImage", "FrontImage", "IconButton"
// with the icon and its Button, and "particle" whose first three children carry particle effects).
//
//   engine::SceneObject* button = resident::MoreGameButton::ShowMoreGameBtn();
//   button->SetParent(corner, false);
//
// The host's notifications arrive as messages of their names. Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/NamedEvents.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class Image;
class Material;
class SceneObject;
class TemplateSettings;
} // namespace engine

namespace resident {

class MoreGameButton : public engine::Behaviour, public engine::NamedEventSource {
public:
    static constexpr std::string_view TemplateName = "[MoreGameButton]";
    // Preference key: where the button is, written by the game logic.
    static constexpr const char* FromKey = "moregamefrom";

    // An instance of the template at local position zero and scale one; null without the template.
    static engine::SceneObject* ShowMoreGameBtn();

    MoreGameButton();

    std::shared_ptr<engine::Material> material; // given to the background and icon images
    engine::HandlerList<> OnMoreGameAppear;
    engine::HandlerList<> OnMoreGameDisappear;
    engine::Ref<engine::Image> m_bgImage, m_frontImage, m_childImage;
    std::string ads_id;
    int m_iconIndex = -1; // the entry on show in SDKManager::moregameList
    engine::Ref<engine::SceneObject> particle;
    engine::RoutineHandle iconRoutine;

    void OnMoreGameDownloadImagesFinished(const std::string& message);
    void OnMoreGameDidAppear(const std::string& message);
    void OnMoreGameDidDisappear(const std::string& message);
    // Starts the icon cycle again from where the preferences say.
    void Show();

    // Template settings: "material" (the shader of the button's material).
    void Configure(const engine::TemplateSettings& settings);

protected:
    void Awake() override;
    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override { StopAllRoutines(); }

private:
    engine::Routine IconCycle();
    void OnTap();
    void RestartCycle();

    engine::Subscription tap_;
    bool started_ = false;
};

} // namespace resident
