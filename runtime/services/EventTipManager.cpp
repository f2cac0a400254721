/*
 * Keeps diagnostic tips as children of one container, which serves as the queue: new tips go in
 * first, so the last child is the oldest and the one on show. CreateTip adds to it, ClickTip
 * removes the last child, and CloseTip activates whichever child is last then.
 */
#include "runtime/services/EventTipManager.h"

#include "engine/bundle/Resources.h"
#include "engine/bundle/TemplateAsset.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/tween/Tween.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiElement.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace resident {
namespace {

// Characters, not bytes: a tip's width follows what the reader sees.
std::size_t CharacterCount(std::string_view text) {
    // Skips UTF-8 continuation bytes, whose top bits are 10: "é" is C3 A9, and only C3 is counted.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

EventTipManager* EventTipManager::Instance() {
    if (auto* live = m_instance.Get())
        return live;
    auto asset = engine::Resources::Current().Load<engine::TemplateAsset>(TemplateName);
    if (!asset)
        return nullptr;
    engine::SceneObject* object = asset->Instantiate();
    if (!object)
        return nullptr;
    if (auto* manager = object->GetComponent<EventTipManager>())
        return m_instance = manager, manager;
    engine::Object::Destroy(object);
    return nullptr;
}

void EventTipManager::Configure(const engine::TemplateSettings& settings) {
    container = settings.GetObject("container");
    // Parsing is told not to throw; malformed text leaves tipTemplate empty, and CreateTip then
    // does nothing.
    auto json = nlohmann::json::parse(settings.Text(), nullptr, false);
    if (auto it = json.find("tipTemplate"); it != json.end()) {
        std::string error;
        tipTemplate = engine::Template::Parse(it->dump(), &error);
        if (!tipTemplate)
            engine::Log::Error("EventTipManager tipTemplate: " + error);
    }
}

void EventTipManager::Awake() {
    gameObject().DontDestroyOnLoad();
    m_instance = this;
    RegisterMessage("ClickTip", [this](const std::any&) { ClickTip(); });
}

void EventTipManager::CreateTip(const std::string& tip) {
    engine::SceneObject* box = container.Get();
    if (!tipTemplate || !box)
        return;
    engine::SceneObject* item = tipTemplate->Instantiate(box);
    item->SetAsFirstSibling();
    item->transform().SetLocalPosition({});
    item->transform().SetLocalScale({1, 1, 1});
    item->SetName(std::to_string(num++));

    std::size_t lines = 0, widest = 0;
    std::string text;
    // Cuts the text at each "(" and puts the bracket back at the start of the next line.
    // "update_start(ok)" gives "update_start" and "ok)", so 2 lines with a widest piece of 12, and
    // a size of 192 by 90.
    for (std::size_t start = 0;;) {
        const std::size_t open = tip.find('(', start);
        const std::string_view piece = std::string_view(tip).substr(start, open - start);
        ++lines;
        widest = std::max(widest, CharacterCount(piece));
        text += piece;
        if (open == std::string::npos)
            break;
        text += "\n(";
        start = open + 1;
    }
    engine::RequireRectTransform(*item).SetSizeDelta(
        {16.0f * static_cast<float>(widest), 45.0f * static_cast<float>(lines)});
    if (auto* info = item->FindChild("info"))
        if (auto* label = info->GetComponent<engine::Text>())
            label->SetText(std::move(text));

    // A count of 1 means the new tip is alone and must be shown now; otherwise an older one is
    // still on show.
    if (box->childCount() == 1)
        CloseTip();
}

void EventTipManager::CloseTip() {
    engine::SceneObject* box = container.Get();
    if (box && box->childCount() > 0)
        box->GetChild(box->childCount() - 1)->SetActive(true);
}

void EventTipManager::ClickTip() {
    engine::SceneObject* box = container.Get();
    if (!box || box->childCount() == 0)
        return;
    engine::SceneObject* shown = box->GetChild(box->childCount() - 1);
    // Stops a running fade on the group before its object is destroyed.
    if (auto* group = shown->GetComponent<engine::CanvasGroup>())
        engine::Tweens::Kill(group);
    // Detached first, so that CloseTip finds the next tip as the last child and not the one being
    // destroyed.
    shown->SetParent(nullptr);
    engine::Object::Destroy(shown);
    CloseTip();
}

} // namespace resident
