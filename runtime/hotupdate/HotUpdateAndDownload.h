#pragma once
// The hot-update controller's records: a content server entry, the address lists, a sub-app to fetch and
// the pack flags of a sub-app.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace resident {

class HotUpdateAndDownload {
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
};

} // namespace resident
