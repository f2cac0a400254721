#pragma once
// The hot update's plain data: content server entries and lists, and the packs of a sub-app. Tools and the
// player include this alone; the controller's header gives each its name inside HotUpdateAndDownload.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace resident {

// The main app's name.
inline constexpr std::string_view kMainApp = "mainapp";

// The build's built-in content server base addresses (secure addresses ending in "/"), one set per engine:
// the player fills them in from its settings before the controller is first used.
struct ContentServers {
    std::string primary;
    std::string secondary;
    std::string china;
};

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

// The packs of a sub-app; a set of packs is the bitwise or of these.
enum DownloadFileEnum : std::int32_t {
    BytesFile = 1, // the code pack, app + "bytes.zip"
    ABFile = 2,    // the asset bundle pack, app + ".zip"
    RawFile = 4,   // the raw file pack, app + "raw.zip"
};

} // namespace resident
