/*
 * Turns a click on the object's button into a named message that travels from that object up to
 * the root, with the subscription held in clicks_.
 */
#include "runtime/services/ButtonMessage.h"

#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/ui/Button.h"

namespace resident {

void ButtonMessage::Configure(const engine::TemplateSettings& settings) {
    message = settings.GetString("message");
}

void ButtonMessage::Awake() {
    auto* button = gameObject().GetComponent<engine::Button>();
    if (!button)
        return engine::Log::Error("ButtonMessage on " + gameObject().name() + " has no Button");
    clicks_ = button->onClick.Subscribe([this] { Send(); });
}

void ButtonMessage::Send() {
    // Collect first: a handler may move objects (a dismissed tip leaves its container).
    std::vector<engine::Ref<engine::SceneObject>> chain;
    for (engine::SceneObject* at = &gameObject(); at; at = at->parent())
        chain.emplace_back(at);
    // Each reference is checked again just before use, because a handler further down may have
    // destroyed an ancestor collected earlier.
    for (auto& object : chain)
        if (auto* live = object.Get())
            live->SendMessage(message);
}

} // namespace resident
