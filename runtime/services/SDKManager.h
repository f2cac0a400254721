#pragma once
// The services orchestrator: one long-lived component on the object "SDKManager" (the name the Android host
// replies to) that owns the remote-configuration manager and the exception reporter.
//
//   resident::SDKManager::Instance().remoteConfig.IsNewestVersion();
//
// Main thread only.
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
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
    int64_t startTime = 0; // UTC ms when the manager was made

protected:
    void Awake() override;

private:
    static inline engine::Ref<SDKManager> m_instance;
};

} // namespace resident
