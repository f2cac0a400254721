#pragma once
// The services configuration file: the ads section ("remote_config"), the more-games entries ("more_games")
// and the house-ad entries for phones and tablets ("vitial_phone", "vitial_tablet"), each entry list under
// "apps". Keys not listed here are ignored; a missing "apps" array, or a missing "more_games" section, is an
// empty list.
//
//   std::string error;
//   auto config = resident::ParseServicesConfig(text, resident::RemoteStruct::BuiltIn(settings), &error);
//   if (!config) Log::Error(error);
//
// A text that is not a JSON object, lacks "remote_config", "vitial_phone" or "vitial_tablet", or whose sections,
// "apps" arrays or entries are of the wrong type is no configuration. A field of the wrong type (a text where
// a number belongs, or the reverse) takes its default, with a warning: keys of "remote_config" the built-in
// values, entry fields their struct's. Keys missing from "remote_config" take the built-in values too.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Sprite;
}

namespace resident {

struct ServicesSettings;

struct RemoteStruct {
    std::string KORVA_APP_ID;
    std::string APP_IDS;
    std::string MOPUB_AD_UNIT_ID;
    std::string VANTO_GAME_ID;
    std::string PHONE_BANNER_IDS;
    std::string PHONE_REWARDED_IDS;
    std::string PHONE_INTERSTITIAL_CROSS_IDS; // entries "<network>-<unit id>", separated by ","
    std::string PAD_REWARDED_IDS;
    std::string PAD_INTERSTITIAL_CROSS_IDS;
    std::string PAD_BANNER_IDS;
    int32_t BANNER_TIMER = 10;
    int32_t INTERSTITIAL_REWARDED_TIMER = 5; // seconds between reload attempts

    // Filled at run time: the interstitial entries of this device class.
    std::vector<std::string> interstitialId;
    std::vector<std::string> rewardId;

    // The ads section used while no configuration file is at hand.
    static RemoteStruct BuiltIn(const ServicesSettings& settings);
};

struct MoregameStruct {
    std::string app_type;
    std::string store_id; // Android package name of the promoted app
    std::string pt;
    std::string bundle_app_install_num;
    std::string icon_name; // local file name of the icon
    std::string deeplink;  // the app's iOS link
    std::string icon;      // download address of the icon

    std::shared_ptr<engine::Sprite> sprite; // the loaded icon
    bool isInstall = false;
};

struct VitialStruct {
    std::string video_click_url;
    std::string image_click_url;
    std::string store_id;
    std::string format;
    std::string icon_download_url;
    std::string gif_download_url;
    int32_t rank = 0; // priority, lower first
    std::string gif_click_url;
    int32_t frequency = 0; // shows allowed per day; 9999 or more: no limit
    std::string image_download_url;
    std::string type;
    std::string deeplink;
    std::string video_download_url;
    std::string pre_order;
    std::string app_name;

    std::string image_name, video_name; // local file names: the addresses' last path segments
    bool image_exist = false, video_exist = false, isInstall = false;
    int32_t leftFrequency = 0; // shows left today
};

struct ServicesConfig {
    RemoteStruct remote_config;
    std::vector<MoregameStruct> more_games;
    std::vector<VitialStruct> vitial_phone;
    std::vector<VitialStruct> vitial_tablet;

    const std::vector<VitialStruct>& vitial(bool tablet) const { return tablet ? vitial_tablet : vitial_phone; }
};

// none, with *error set, when the text is no services configuration; *warnings (when given) names each field
// that took its default for its wrong type.
std::optional<ServicesConfig> ParseServicesConfig(std::string_view text, const RemoteStruct& builtIn,
                                                  std::string* error, std::vector<std::string>* warnings = nullptr);

// Whether b differs from a in what the services use: the ads section, the more-games entries and the house-ad
// entries of this device class.
bool ConfigChanged(const ServicesConfig& a, const ServicesConfig& b, bool tablet);

// The name a house-ad file goes by in events: the file name up to its first ".", then "-rank" and the entry's
// rank ("intro-rank2" for intro.mp4 of an entry of rank 2).
std::string VitialEventId(const std::string& fileName, int32_t rank);

// The entries of a list, split at every ",".
std::vector<std::string> SplitEntries(const std::string& list);

} // namespace resident
