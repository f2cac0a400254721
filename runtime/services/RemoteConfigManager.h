#pragma once
// Typed access to the values kept on the remote-configuration service: one fetch per run, activated when it
// succeeds; each read answers the remote value when there is one, else the default taken from the services
// configuration file. Owned by the services manager (SDKManager::remoteConfig). Main thread.
#include "engine/sdk/RemoteConfigClient.h"

#include <optional>
#include <string>
#include <vector>

namespace resident {

class SDKManager;

struct CloseBtnsStruct {
    std::string closeBtnColor;
    float closeBtnScale = 1;
};

// The value of the remote key "common_key".
struct CommonKey {
    std::optional<std::vector<CloseBtnsStruct>> CloseBtns;
};

// The value of the remote key "newest_version".
struct Newest_version {
    bool newest_version = true;
};

class RemoteConfigManager {
public:
    static constexpr const char* CommonKeyName = "common_key";
    static constexpr const char* NewestVersionName = "newest_version";
    // The line above and below a remote value that does not parse.
    static constexpr const char* ErrorMarker = "============RemoteConfig Error==============";

    explicit RemoteConfigManager(SDKManager& owner) : owner_(owner) {}

    std::optional<CommonKey> defaultCommonKey;
    std::optional<Newest_version> defaultNewestversion;

    // Starts the fetch and answers its task; nothing inside the editor. Once fetched values are activated,
    // SDKManager::remoteInit is true.
    std::optional<engine::FetchTask> FetchDataAsync();
    // Takes the defaults from the sections "common_key" and "newest_version" of a services configuration text;
    // a section that is missing (or not of its record's shape) leaves that default absent.
    void SetDefaultValue(const std::string& configTxt);

    // The remote value as text; "" when the service has none, and inside the editor.
    std::string GetRemoteValue(const std::string& key);
    // The text of the first quoted value after `field` inside the remote value (the whole value when field is
    // absent); "" when there is none.
    std::string GetRemoteValue(const std::string& key, const std::optional<std::string>& field);

    // Remote "common_key", else the default; none inside the editor.
    std::optional<CommonKey> GetCommonValue();
    // Remote "newest_version", else the default, else true.
    bool IsNewestVersion();

private:
    void FetchComplete(const engine::FetchTask& task);

    SDKManager& owner_;
};

} // namespace resident
