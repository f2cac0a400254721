// Ad event reporting: names become analytics events with counters, times and the show request's reason.
#include "runtime/services/SDKManager.h"

#include "engine/core/Engine.h"
#include "engine/io/Prefs.h"
#include "runtime/services/AnalyticsManager.h"

#include <string_view>

namespace resident {
namespace {

using Params = AnalyticsManager::Params;

namespace ev = ads_event;

constexpr std::string_view kVitial = "zeph_vitial_";
// Parameter names.
constexpr const char* kAdsId = "ads_id";
constexpr const char* kAdsNumber = "ads_number";
constexpr const char* kTimeInterval = "time_interval";
constexpr const char* kAdPlacement = "ad_placement";
constexpr const char* kShowedTimes = "ads_showed_times";
constexpr const char* kFailedReason = "failed_reason";
constexpr const char* kName = "name";
constexpr const char* kViewTime = "view_time";
// Preference keys (the first also a parameter name).
constexpr const char* kSubAppId = "sub_app_id";
constexpr const char* kSubAppClickTimes = "subapp_click_times";

// These two reasons make the events carry the stored click count.
bool ForSubApp(const std::string& reason) {
    return reason == "subapp_click" || reason == "unlock_subapp";
}

// Whole seconds of a difference of milliseconds, truncated toward zero.
std::string Seconds(int64_t millis) {
    // 1999 gives "1" and -1500 gives "-1".
    return std::to_string(millis / 1000);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // substr cuts the count to what is there, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

} // namespace

void SDKManager::SendEvent(const std::string& eventName, const std::string& id, const std::string& reason) {
    StartRoutine(SendEventRoutine(eventName, id, reason));
}

// Sorts the event by its name's prefix: interstitial or reward ads, house ads, or the
// configuration download. Each family updates its counters and picks its parameters, and some
// steps send a second, common event before the main one. The strings are taken by value, so the
// routine owns them for as long as it runs.
engine::Routine SDKManager::SendEventRoutine(std::string eventName, std::string id, std::string reason) {
    const int64_t now = engine::Engine::Current().GetClock().UtcMillis();
    const std::string T = Seconds(now - startTime);
    Params params;
    auto add = [&params](const char* key, std::string value) { params.emplace_back(key, std::move(value)); };
    auto sendExtra = [](const char* name, Params extra) { AnalyticsManager::SendEvent(name, extra, true); };
    // Reads the count at the time of the call, so an increase made earlier in this routine is
    // included.
    auto addTimes = [this](Params& extra) {
        if (ForSubApp(showReason))
            extra.emplace_back("times", std::to_string(engine::Prefs::GetInt(kSubAppClickTimes)));
    };
    // Builds the parameters shared by ads_showed and ads_closed: n is the placement number, s the
    // count of shows.
    auto setC = [&](int n, int s) {
        Params c{{kAdsId, id},
                 {kAdsNumber, std::to_string(n)},
                 {kTimeInterval, T},
                 {kAdPlacement, showReason},
                 {kShowedTimes, std::to_string(s)},
                 {kSubAppId, engine::Prefs::GetString(kSubAppId)}};
        addTimes(c);
        return c;
    };
    // The failure counterpart of setC: it carries the reason in place of the ad id and the show
    // count.
    auto setF = [&](int n) {
        Params f{{kAdsNumber, std::to_string(n)},
                 {kTimeInterval, T},
                 {kFailedReason, reason},
                 {kAdPlacement, showReason},
                 {kSubAppId, engine::Prefs::GetString(kSubAppId)}};
        addTimes(f);
        return f;
    };

    const bool interstitial = StartsWith(eventName, ev::interstitialPrefix);
    if (interstitial || StartsWith(eventName, ev::rewardPrefix)) {
        // The rest of the name after the prefix. It is a view into eventName, which lives as long
        // as the routine.
        const std::string_view step =
            std::string_view(eventName).substr((interstitial ? ev::interstitialPrefix : ev::rewardPrefix).size());
        // References, so the increments below change the manager's own counters; interstitial and
        // reward ads are counted apart.
        int& N = interstitial ? interstitial_number : reward_number;
        int& S = interstitial ? interstitial_show_times : reward_show_times;
        // Counters move before the number is formatted, so a placement reports its own number:
        // with N at 4 it sends 5, and the later steps send 5 until the next placement.
        if (step == ev::placement) {
            ++N;
            if (!interstitial && ForSubApp(showReason))
                engine::Prefs::SetInt(kSubAppClickTimes, engine::Prefs::GetInt(kSubAppClickTimes) + 1);
        } else if (step == ev::showed) {
            ++S;
        }
        const std::string number = std::to_string(N);
        if (step == ev::request) {
            add(kAdsId, id), add(kAdsNumber, number), add(kTimeInterval, T);
        } else if (step == ev::loaded || step == ev::clicked) {
            add(kAdsId, id), add(kAdsNumber, number);
        } else if (step == ev::loadedFailed) {
            add(kAdsId, id), add(kAdsNumber, number), add(kFailedReason, reason);
        } else if (step == ev::placement) {
            add(kAdsNumber, number), add(kTimeInterval, T);
        } else if (step == ev::showed) {
            add(kAdsId, id), add(kAdsNumber, number), add(kTimeInterval, T);
            // A reward event does not carry the placement itself; there it goes out only with
            // ads_showed.
            if (interstitial)
                add(kAdPlacement, showReason);
            sendExtra("ads_showed", setC(N, S));
        } else if (step == ev::showFailed) {
            add(kAdsId, id), add(kAdsNumber, number), add(kTimeInterval, T), add(kFailedReason, reason);
            sendExtra("ads_show_failed", setF(N));
        } else if (step == ev::closed) {
            add(kAdsId, id), add(kAdsNumber, number);
            sendExtra("ads_closed", setC(N, S));
        }
    } else if (StartsWith(eventName, kVitial)) {
        const std::string_view step = std::string_view(eventName).substr(kVitial.size());
        // Taken from the previous viewStartTime before the showed step below resets it. An ad
        // shown at 10000 ms and closed at 17900 ms reports "7".
        const std::string viewTime = Seconds(now - viewStartTime);
        if (step == "image_showed" || step == "video_showed") {
            viewStartTime = now;
            add(kAdsId, zeph_ads_id), add(kName, id);
        } else if (step == "image_clicked" || step == "video_clicked") {
            // A click on a house ad counts as a show of the type being served. The increase comes
            // first, so the show count sent below includes this click.
            if (adsType == AdsType::REWARDED)
                ++reward_show_times;
            if (adsType == AdsType::INTERSTITIAL)
                ++interstitial_show_times;
            add(kAdsId, zeph_ads_id), add(kName, id), add(kViewTime, viewTime);
            Params b{{kAdsId, zeph_ads_id},
                     {kTimeInterval, T},
                     {kAdPlacement, showReason},
                     {kSubAppId, engine::Prefs::GetString(kSubAppId)}};
            // The number and show count come from the counters of the current type; with another
            // type the event goes out without them.
            if (adsType == AdsType::REWARDED)
                b.insert(b.end(), {{kAdsNumber, std::to_string(reward_number)},
                                   {kShowedTimes, std::to_string(reward_show_times)}});
            if (adsType == AdsType::INTERSTITIAL)
                b.insert(b.end(), {{kAdsNumber, std::to_string(interstitial_number)},
                                   {kShowedTimes, std::to_string(interstitial_show_times)}});
            addTimes(b);
            sendExtra("back_to_game_after_ads_out_app", std::move(b));
        } else if (step == "image_closed" || step == "video_closed") {
            add(kAdsId, zeph_ads_id), add(kName, id), add(kViewTime, viewTime);
        } else if (step == "image_download_start" || step == "image_download_success" ||
                   step == "video_download_start" || step == "video_download_success") {
            add(kAdsId, zeph_ads_id), add(kName, id);
        }
    } else if (eventName == "rc_complete" || eventName == "rc_timeout") {
        // Both times count from startTime, and DownloadConfig resets the download start before
        // each attempt, so a retry reports its own span. With startTime 100000, a download begun
        // at 102500 and now 104900, the event carries "2" and "4".
        add("start_time", Seconds(configDownloadStartTime - startTime)), add("end_time", T);
    }
    // Names or steps that match nothing above are still sent, with no parameters.
    AnalyticsManager::SendEvent(eventName, params, true);
    co_await engine::EndOfFrame{};
}

} // namespace resident
