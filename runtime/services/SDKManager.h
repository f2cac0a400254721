#pragma once
// The services orchestrator: one long-lived component on the object "SDKManager" (the name the Android host
// replies to) that owns the ad manager, the remote-configuration manager and the exception reporter, steers
// the network ads' loading, and reports what happens to ads as analytics events with per-run counters.
//
//   resident::SDKManager::Instance().ShowAds(resident::AdsType::REWARDED, "unlock_item", [](bool shown) { ... });
//   resident::SDKManager::Instance().remoteConfig.IsNewestVersion();
//
// Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "runtime/services/AdsType.h"
#include "runtime/services/ApplovinManager.h"
#include "runtime/services/ExceptionManager.h"
#include "runtime/services/RemoteConfigManager.h"
#include "runtime/services/ServicesConfig.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace resident {

class SDKManager : public engine::Behaviour {
public:
    static constexpr std::string_view ObjectName = "SDKManager";

    // The instance; when there is none, a new object "SDKManager" carrying it, kept across scene loads.
    static SDKManager& Instance();
    // Whether an instance exists; never makes one.
    static bool IsInited() { return static_cast<bool>(m_instance); }

    // The package's built-in data directory + "/".
    static std::string streamingAssetsPath();
    // "file://" + the persistent data directory + "/".
    static std::string persistentDataPath();
    // "file://" + the temporary cache directory + "/".
    static std::string temporaryCachePath();

    SDKManager();

    // The ads section of the first configuration applied in this run.
    std::optional<RemoteStruct> remoteAds;
    std::optional<std::vector<VitialStruct>> vitialList; // house-ad entries of this device class

    ApplovinManager applovin;
    RemoteConfigManager remoteConfig;
    ExceptionManager exception;

    bool remoteInit = false;   // fetched remote values are activated
    bool thirdAdsOpen = true;  // network ads are in use
    bool isInterstitialReady = false, isRewardedReady = false; // the first loading pass of that type has ended

    std::string bundleId;
    std::string version;
    std::string downloadurl;              // address of the services configuration; "" off the phone platforms
    std::string zeph_ads_id = "KIVA517R"; // the house-ad identifier, completed at creation
    std::string appleId;
    std::string fileDir; // persistent data directory + "/sdk"

    // Ad counters of this run: show requests and shows of each type.
    int interstitial_number = 0, reward_number = 0, interstitial_show_times = 0, reward_show_times = 0;
    int64_t startTime = 0;               // UTC ms when the manager was made
    int64_t viewStartTime = 0;           // UTC ms when the latest house ad was shown
    int64_t configDownloadStartTime = 0; // UTC ms when the latest configuration request started
    std::string showReason;              // of the latest show request
    AdsType adsType = AdsType::INTERSTITIAL;

    // Shows an ad; callback answers true when it ran to its end, false when none could be shown. Inside the
    // editor it answers true at once.
    void ShowAds(AdsType type, const std::string& reason, std::function<void(bool)> callback);
    // Starts the rewarded loading pass (after the game added rewarded units with applovin.AddAdsItem).
    void LoadRewardAds();
    // Takes the ads section, once per run: from the configuration text, or the built-in one without a text; then
    // starts the interstitial loading pass.
    void InitRemote(const std::optional<std::string>& configTxt);

    // Reports an ad-related event (id: an ad unit, a house-ad name or ""; reason: an error text or ""):
    // starts SendEventRoutine and returns.
    void SendEvent(const std::string& eventName, const std::string& id, const std::string& reason);
    // Adds the counters, times and identity the event's name calls for, sends a combined event first where
    // one belongs, then the event itself; ends at the end of the frame.
    engine::Routine SendEventRoutine(std::string eventName, std::string id, std::string reason);

protected:
    void Awake() override;

private:
    engine::Routine InterstitialLoadingPass();
    engine::Routine RewardedLoadingPass();
    engine::Routine ReloadLoop();

    static inline engine::Ref<SDKManager> m_instance;
};

} // namespace resident
