#pragma once
// The services orchestrator: one long-lived component on the object "SDKManager" (the name the Android host
// replies to). It fetches the services configuration file from the configuration server (keeping the last
// good copy in <persistent data>/sdk/sdkconfig.json), applies it (the ads section, the more-games and house-ad
// entries with their daily allowances, the remote-configuration defaults), downloads the promotion files it
// names, owns the ad manager, the remote-configuration manager and the exception reporter, steers the network
// ads' loading, and reports what happens to ads as analytics events with per-run counters.
//
//   auto& sdk = resident::SDKManager::Instance();
//   sdk.Init();                                        // once, by the launch sequence
//   sdk.ShowAds(resident::AdsType::REWARDED, "unlock_item", [](bool shown) { ... });
//
// A configuration text that is not JSON, lacks a section or holds a value of the wrong type is logged and
// never applied: the configuration in use stays. Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/Routine.h"
#include "runtime/services/AdsType.h"
#include "runtime/services/ApplovinManager.h"
#include "runtime/services/ExceptionManager.h"
#include "runtime/services/RemoteConfigManager.h"
#include "runtime/services/ServicesConfig.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Sprite;
}

namespace resident {

enum class DownloadType { Config = 0, Moregame = 1, Ads = 2 };

// One promotion download: the file to write and its address.
struct DownloadStruct {
    DownloadStruct(std::string p, std::string u, DownloadType t) : path(std::move(p)), url(std::move(u)), type(t) {}
    std::string path;
    std::string url;
    DownloadType type;
    bool failFlag = false; // every try of its last pass failed
};

class SDKManager : public engine::Behaviour {
public:
    static constexpr std::string_view ObjectName = "SDKManager";
    // Preference keys: the shows left today of house-ad entry i ("vitialLeftFrequency" + i), and where the
    // more-games button's icon cycle resumes (-1 after each daily refresh).
    static constexpr const char* LeftFrequencyKey = "vitialLeftFrequency";
    static constexpr const char* MoregameIconKey = "moregameicon";
    // The folders of fileDir holding the icons and the house-ad files.
    static constexpr const char* MoregameFolder = "/moregame/";
    static constexpr const char* VitialFolder = "/vitial/";
    static constexpr const char* ConfigInvalidLine = "SDKManage Config invalid: ";
    static constexpr const char* ConfigWarningLine = "SDKManage Config field ";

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
    std::optional<std::vector<MoregameStruct>> moregameList;
    std::optional<std::vector<VitialStruct>> vitialList; // house-ad entries of this device class

    ApplovinManager applovin;
    RemoteConfigManager remoteConfig;
    ExceptionManager exception;

    bool remoteInit = false;                                   // fetched remote values are activated
    bool thirdAdsOpen = true;                                  // network ads are in use
    bool isInterstitialReady = false, isRewardedReady = false; // the first loading pass of that type has ended
    // While false, the promotion queue holds once three house-ad images were downloaded in this run (the
    // launch sequence keeps it false while its update runs).
    bool canDownloadZeph = true;
    int downloadNum = 0;                      // house-ad images downloaded in this run
    std::vector<DownloadStruct> DownloadList; // the promotion queue, head first
    std::vector<std::string> appInstallList;  // installed packages (Android)
    bool isInit = false;
    bool isConfigChange = false; // the fetched configuration differs from the stored one
    float failDelay = 0.1f;      // before failed promotion downloads are tried again

    std::string bundleId;
    std::string version;
    std::string downloadurl;              // address of the services configuration; "" off the phone platforms
    std::string zeph_ads_id = "KIVA517R"; // the house-ad identifier, completed at creation
    std::string appleId;
    std::string fileDir;     // persistent data directory + "/sdk"
    std::string srcFilePath; // the freshly downloaded configuration
    std::string desFilePath; // the configuration in use
    std::function<void(bool)> OnUpgradeAction;

    // Ad counters of this run: show requests and shows of each type.
    int interstitial_number = 0, reward_number = 0, interstitial_show_times = 0, reward_show_times = 0;
    int64_t startTime = 0;               // UTC ms when the manager was made
    int64_t viewStartTime = 0;           // UTC ms when the latest house ad was shown
    int64_t configDownloadStartTime = 0; // UTC ms when the latest configuration request started
    std::string showReason;              // of the latest show request
    AdsType adsType = AdsType::INTERSTITIAL;

    // Starts the services: the configuration download, the installed-app list, the ads client. Once.
    void Init();
    // Shows an ad; callback answers true when it ran to its end, false when none could be shown. Inside the
    // editor it answers true at once.
    void ShowAds(AdsType type, const std::string& reason, std::function<void(bool)> callback);
    // Starts the rewarded loading pass (after the game added rewarded units with applovin.AddAdsItem).
    void LoadRewardAds();
    // Takes the ads section, once per run: from the configuration text, or the built-in one without a text; then
    // starts the interstitial loading pass.
    void InitRemote(const std::optional<std::string>& configTxt);

    // Asks the store whether an upgrade is needed; the host answers through OnNeedUpgradeVersion.
    void CheckVersion(std::function<void(bool)> callback);
    // The host's answer: an upgrade is needed exactly when the message is "true".
    void OnNeedUpgradeVersion(const std::string& message);
    bool IsAppInstall(const std::string& appName);
    // The image file as a sprite over its whole texture, pivot at the centre; none when the file is missing or
    // no image. readOnly makes the texture non-readable.
    static std::shared_ptr<engine::Sprite> LoadSprite(const std::string& path, bool readOnly);

    // The configuration steps: compare the fresh copy with the stored one and take it; apply the stored one;
    // build the promotion queue.
    void CheckDataUpdate();
    void InitData();
    void AddMoregameIconAndVitial();

    // Reports an ad-related event (id: an ad unit, a house-ad name or ""; reason: an error text or ""):
    // starts SendEventRoutine and returns.
    void SendEvent(const std::string& eventName, const std::string& id, const std::string& reason);
    // Adds the counters, times and identity the event's name calls for, sends a combined event first where
    // one belongs, then the event itself; ends at the end of the frame.
    engine::Routine SendEventRoutine(std::string eventName, std::string id, std::string reason);

protected:
    void Awake() override;

private:
    // Fetches the configuration; when no try gives one that can be taken, falls back on the stored copy, or,
    // without one, on the built-in ads section and a new try every 10 s.
    engine::Routine DownloadConfig(std::string url, int tries);
    engine::Routine DownloadPromotions(int tries);
    engine::Routine InterstitialLoadingPass();
    engine::Routine RewardedLoadingPass();
    engine::Routine ReloadLoop();

    static inline engine::Ref<SDKManager> m_instance;
    bool tablet_ = false; // the device class, asked once
};

} // namespace resident
