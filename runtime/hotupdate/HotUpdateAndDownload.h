#pragma once
// The hot-update controller: keeps the apps' files in the persistent data directory in step with a content
// server (update checks, changed files, packs, first-run extraction, sub-app installs, background
// pre-caching). A singleton on the scene object "[HotUpdateAndDownload]", kept across scene loads; it
// reports the foreground job through four one-listener callback fields. Main thread only.
//
//   auto* hot = HotUpdateAndDownload::Instance();
//   hot->OnNoUpdate = [] { ... };
//   hot->UpdateGame("mainapp", -1);
#include "engine/core/Component.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace resident {

// The build's built-in content server base addresses (secure addresses ending in "/"), one set per engine:
// the player fills them in from its settings before the controller is first used.
struct ContentServers {
    std::string primary;
    std::string secondary;
    std::string china;
};

class HotUpdateAndDownload : public engine::Behaviour {
public:
    // The main app's name.
    static constexpr std::string_view MAINAPP = "mainapp";

    // One content server entry.
    struct ConfigUrls {
        std::string url;    // base address, ending in "/"
        std::string slash;  // path separator inside request paths; "/" for ordinary servers
        std::string suffix; // query text the server requires on every request (an access signature); may be empty

        ConfigUrls() = default;
        ConfigUrls(std::string url_, std::string slash_, std::string suffix_)
            : url(std::move(url_)), slash(std::move(slash_)), suffix(std::move(suffix_)) {}
        bool operator==(const ConfigUrls&) const = default;
    };

    // The address lists: `urls` for release builds, `test_urls` when AppConst::DebugMode is on.
    struct RemoteConfig {
        std::vector<ConfigUrls> urls;
        std::vector<ConfigUrls> test_urls;
        bool operator==(const RemoteConfig&) const = default;
    };

    // One sub-app to fetch.
    struct SubAppConfig {
        std::string _ProjectName;
        std::int32_t _Version = 0;

        SubAppConfig(std::string name, std::int32_t version) : _ProjectName(std::move(name)), _Version(version) {}
    };

    // The packs of a sub-app; a set of packs is the bitwise or of these.
    enum DownloadFileEnum : std::int32_t {
        BytesFile = 1, // the code pack, app + "bytes.zip"
        ABFile = 2,    // the asset bundle pack, app + ".zip"
        RawFile = 4,   // the raw file pack, app + "raw.zip"
    };

    // The controller; creates it when none is live.
    static HotUpdateAndDownload* Instance();
    // Whether a live controller exists; never creates one.
    static bool IsInited();

    // The foreground job's reports; each holds at most one listener, called only when set.
    std::function<void(float)> OnProgress;
    std::function<void(const std::string&)> OnComplete;
    std::function<void(const std::string&)> OnFail;
    std::function<void()> OnNoUpdate;

    // Extracts the built-in main-app packs, then OnComplete("mainapp").
    void InitGame();
    // Installs the built-in sub-apps, reporting OnProgress(0..1), then OnComplete("AllSubApp").
    void InitSubApp();
    // Brings one app up to date (version -1: the current foreground job's app and version).
    void UpdateGame(const std::string& app, int version);
    // Stops every transfer and routine of the hot update.
    void CancelDownload();
};

} // namespace resident
