#pragma once
// Device tools for the game logic: network state, the Android tablet screen sizes and the "rate us" link.
// A singleton on the object "[ExtraToolManager]", kept across scene loads. Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/host/HostClass.h"
#include "engine/host/HostObject.h"

#include <optional>
#include <string>
#include <string_view>

namespace resident {

class ExtraToolManager : public engine::Behaviour {
public:
    static constexpr std::string_view ObjectName = "[ExtraToolManager]";

    // The instance; when there is none, a new object "[ExtraToolManager]" carrying it.
    static ExtraToolManager* Instance();

    // The engine reports the internet as reachable, by any means.
    static bool netAvailable();
    // The engine reports the internet as reachable through a local area network.
    static bool isWifi();
    // The screen is one of the Android tablet sizes (width, height in pixels, in that orientation); outside
    // the editor the platform must be Android too.
    static bool IsAndroidTablet();

    void ShowToast(const std::string& str);
    // Sends "system_rate_us" and opens the app's store page.
    void StartAutoRateUs();
    void Init();

    // The engine's player activity class and its current activity, taken when the component starts.
    std::optional<engine::HostClass> playerClass;
    engine::HostObject activity;

protected:
    void Awake() override;
    void Start() override;

private:
    static inline engine::Ref<ExtraToolManager> m_instance;
};

} // namespace resident
