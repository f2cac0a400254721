#pragma once
// On-screen diagnostic tips of debug builds: every tip is queued, the oldest is on show, and a tap on it
// dismisses it and brings up the next. The manager lives on the built-in template "enentTip" and survives
// scene loads.
//
// The template's component settings name the container of the queued tips ("container", an object path) and
// describe one tip ("tipTemplate", an object description with a child "info" carrying a Text; a
// ButtonMessage "ClickTip" on it dismisses it when tapped).
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Template.h"

#include <optional>
#include <string>
#include <string_view>

namespace engine {
class SceneObject;
}

namespace resident {

class EventTipManager : public engine::Behaviour {
public:
    static constexpr std::string_view TemplateName = "enentTip";

    // The instance; when there is none, made from the template. Null when the template is missing.
    static EventTipManager* Instance();

    // Queues a tip with the text, each "(" starting a line of its own.
    void CreateTip(const std::string& tip);
    // Dismisses the tip on show (the container's last child) and shows the next.
    void ClickTip();
    // Shows the oldest queued tip.
    void CloseTip();

    std::optional<engine::Template> tipTemplate;
    engine::Ref<engine::SceneObject> container;
    int num = 1; // the name of the next tip

    void Configure(const engine::TemplateSettings& settings);

protected:
    void Awake() override;

private:
    static inline engine::Ref<EventTipManager> m_instance;
};

} // namespace resident
