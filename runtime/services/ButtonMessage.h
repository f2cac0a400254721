#pragma once
// Binds a template's button to a named message: a click sends the message to the button's object and then
// to each of its ancestors, where the owning component has registered a handler of that name (the way a
// template ties its controls to the code that owns it).
//
//   {"type": "Button"}, {"type": "ButtonMessage", "message": "OnClose"}
#include "engine/core/Component.h"
#include "engine/core/Event.h"

#include <string>

namespace engine {
class TemplateSettings;
}

namespace resident {

class ButtonMessage : public engine::Behaviour {
public:
    std::string message;

    void Configure(const engine::TemplateSettings& settings);

protected:
    // Binds to the Button on the same object (listed before this component in the template).
    void Awake() override;

private:
    void Send();
    engine::Subscription clicks_;
};

} // namespace resident
