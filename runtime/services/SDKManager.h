#pragma once
// The services orchestrator: one long-lived component on the object "SDKManager" (the name the Android host
// replies to) that owns the remote-configuration manager and the exception reporter, and reports what happens
// to ads as analytics events with per-run counters.
//
//   resident::SDKManager::Instance().remoteConfig.IsNewestVersion();
//   resident::SDKManager::Instance().SendEvent("interstitial_ads_request", unitId, "");
//
// Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "runtime/services/AdsType.h"
#include "runtime/services/ExceptionManager.h"
#include "runtime/services/RemoteConfigManager.h"

#include <cstdint>
#include <string>
#include <string_view>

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

    RemoteConfigManager remoteConfig;
    ExceptionManager exception;

    bool remoteInit = false; // fetched remote values are activated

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

    // Reports an ad-related event (id: an ad unit, a house-ad name or ""; reason: an error text or ""):
    // starts SendEventRoutine and returns.
    void SendEvent(const std::string& eventName, const std::string& id, const std::string& reason);
    // Adds the counters, times and identity the event's name calls for, sends a combined event first where
    // one belongs, then the event itself; ends at the end of the frame.
    engine::Routine SendEventRoutine(std::string eventName, std::string id, std::string reason);

protected:
    void Awake() override;

private:
    static inline engine::Ref<SDKManager> m_instance;
};

} // namespace resident
