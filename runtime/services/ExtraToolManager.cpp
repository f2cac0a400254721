/*
 * Answers device questions from the engine's Application and opens the store page, through one
 * instance that is made on first use and registers itself in Awake.
 */
#include "runtime/services/ExtraToolManager.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/host/UrlOpener.h"
#include "runtime/platform/Util.h"
#include "runtime/services/AnalyticsManager.h"

#include <array>
#include <utility>

namespace resident {

ExtraToolManager* ExtraToolManager::Instance() {
    if (auto* live = m_instance.Get())
        return live;
    return engine::SceneObject::Create(std::string(ObjectName))->AddComponent<ExtraToolManager>();
}

void ExtraToolManager::Awake() {
    // A second copy, for example from a scene that carries its own, destroys its whole object and
    // leaves the first one registered.
    if (m_instance && m_instance.Get() != this)
        return engine::Object::Destroy(&gameObject());
    gameObject().SetName(std::string(ObjectName));
    m_instance = this;
    gameObject().DontDestroyOnLoad();
}

void ExtraToolManager::Start() {
    // Until Start has run, playerClass is empty and activity holds no host object, even though
    // Instance already returns the component.
    playerClass.emplace(engine::kPlayerActivityClass);
    activity = playerClass->GetStatic<engine::HostObject>(engine::kCurrentActivityField);
}

bool ExtraToolManager::netAvailable() {
    return engine::Application::Current().internetReachability() != engine::NetworkReachability::NotReachable;
}

bool ExtraToolManager::isWifi() {
    return engine::Application::Current().internetReachability() ==
           engine::NetworkReachability::ReachableViaLocalAreaNetwork;
}

bool ExtraToolManager::IsAndroidTablet() {
    constexpr std::array<std::pair<int, int>, 3> kTablets = {{{1600, 2560}, {1200, 1920}, {1200, 2000}}};
    const auto& app = engine::Application::Current();
    bool tablet = false;
    // Both sides must match exactly and in this order: 1600 by 2560 counts, 2560 by 1600 does not.
    for (auto [w, h] : kTablets)
        tablet = tablet || (app.screenWidth() == w && app.screenHeight() == h);
    // In the editor the size alone decides, so a tablet layout can be tried there without an
    // Android device.
    return Util::IsEditor() ? tablet : tablet && Util::IsAndroid();
}

void ExtraToolManager::ShowToast(const std::string&) {}

void ExtraToolManager::Init() {}

void ExtraToolManager::StartAutoRateUs() {
    AnalyticsManager::SendEvent("system_rate_us");
    // The market scheme is handled by the store app on Android, which finds the page by the
    // application's identifier.
    const std::string link = "market://details?id=" + engine::Application::Current().identifier();
    engine::Log::Warning(link);
    engine::UrlOpener::OpenURL(link);
}

} // namespace resident
