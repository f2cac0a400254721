#pragma once
// The kinds of ads a show request asks for, the state of one network ad unit, and the names of the events
// that report ad requests: the type's prefix ("interstitial_ads_" or "reward_ads_") and a step.
#include <string>
#include <string_view>

namespace resident {

enum class AdsType { INTERSTITIAL = 0, REWARDED = 1, BANNER = 2 };

enum class AdsStatus { Wait = 0, Ready = 1, Fail = 2 };

namespace ads_event {

inline constexpr std::string_view interstitialPrefix = "interstitial_ads_";
inline constexpr std::string_view rewardPrefix = "reward_ads_";

inline constexpr std::string_view request = "request";
inline constexpr std::string_view loaded = "loaded";
inline constexpr std::string_view loadedFailed = "loaded_failed";
inline constexpr std::string_view placement = "placement";
inline constexpr std::string_view showed = "showed";
inline constexpr std::string_view showFailed = "show_failed";
inline constexpr std::string_view clicked = "clicked";
inline constexpr std::string_view closed = "closed";

// The event of a step of an interstitial (any type but REWARDED) or rewarded request.
inline std::string Name(AdsType type, std::string_view step) {
    return std::string(type == AdsType::REWARDED ? rewardPrefix : interstitialPrefix) + std::string(step);
}

} // namespace ads_event
} // namespace resident
