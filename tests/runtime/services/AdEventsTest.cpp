/*
 * Drives SDKManager::SendEvent through a long sequence of advertising events and compares what is
 * reported with fixed expectations. Before each call a test sets the reason and, where it matters,
 * the ad type and the clock; the manager combines these with its counters and stored preferences
 * into one or two events. State builds up from call to call, so the order of the calls is part of
 * what is tested.
 */
#include "engine/core/SceneObject.h"
#include "engine/io/Prefs.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/services/SDKManager.h"
#include "tests/common/RealTimeWait.h"
#include "tests/runtime/services/ServicesFixture.h"

using namespace services_test;
using resident::AdsType;
using resident::SDKManager;

namespace {

class AdEventsTest : public ServicesTest {
protected:
    void SetUp() override { ReadyAnalytics(); }
};

// Every row of the reporting table, in one run: the state before, the call, what was sent (the combined event
// first) and the four counters after (interstitial requests, rewarded requests, interstitial shows, rewarded
// shows). Times: the manager was made at 0 s.
TEST_F(AdEventsTest, EveryEventGetsItsCountersParametersAndCombinedEvent) {
    SDKManager& sdk = SDKManager::Instance();
    // In milliseconds, like the clock. Row times are added to it, so the expected intervals do not
    // depend on when the manager was made.
    const int64_t made = sdk.startTime;
    sdk.zeph_ads_id = "Z";
    // Expected back as the sub_app_id parameter of the combined events.
    engine::Prefs::SetString("sub_app_id", "level3");
    // 2500 ms is 2.5 s, which the rc_ events report as start_time=2: times are cut down to whole
    // seconds.
    sdk.configDownloadStartTime = made + 2500;

    // One step of the run. The name, id and error are the arguments of SendEvent, while the reason
    // and type are set on the manager beforehand. Counters are totals after the step, not changes
    // made by it.
    struct Row {
        double at; // seconds since the manager was made
        std::string reason;
        AdsType type;
        // For the zeph_vitial_ events the id is reported as name, and ads_id comes from
        // zeph_ads_id instead.
        std::string name, id, error;
        std::vector<SentEvent> sent;
        std::array<int, 4> counters;
    };
    using V = std::vector<std::string>;
    // Parameters of the combined showed and closed events for an interstitial after one request
    // and one show. The combined failure event differs: it leaves out ads_id and ads_showed_times
    // and carries failed_reason, so its rows spell their list out.
    const V c11 = {"ads_id=u1",          "ads_number=1",     "time_interval=12", "ad_placement=level_end",
                   "ads_showed_times=1", "sub_app_id=level3"};
    // The rewarded counterpart ends with times=1, the number of sub-app clicks stored so far,
    // which the rewarded placement row has raised from 0 to 1.
    const V r11 = {"ads_id=r1",          "ads_number=1",      "time_interval=12", "ad_placement=unlock_subapp",
                   "ads_showed_times=1", "sub_app_id=level3", "times=1"};
    // The banner type has no counters here: its image click reports neither ads_number nor
    // ads_showed_times and changes none of the four totals.
    const AdsType I = AdsType::INTERSTITIAL, R = AdsType::REWARDED, B = AdsType::BANNER;
    // Rows depend on those above them. The first request reports ads_number=0 because the
    // placement event, not the request event, raises the request counter; from that row on the
    // value is 1. The showed event raises the show counter before anything is sent, so its own
    // combined event already says ads_showed_times=1. For house ads view_time runs from the showed
    // row to the click or close: 15.0 to 19.9 gives 4, and 19.9 to 21.0 gives 1. The last two rows
    // show that names without a rule of their own are sent without parameters.
    const std::vector<Row> rows = {
        {12.5,
         "",
         I,
         "interstitial_ads_request",
         "u1",
         "",
         {{"interstitial_ads_request", {"ads_id=u1", "ads_number=0", "time_interval=12"}}},
         {0, 0, 0, 0}},
        {12.5,
         "",
         I,
         "interstitial_ads_loaded",
         "u1",
         "",
         {{"interstitial_ads_loaded", {"ads_id=u1", "ads_number=0"}}},
         {0, 0, 0, 0}},
        {12.5,
         "",
         I,
         "interstitial_ads_loaded_failed",
         "u1",
         "No fill.",
         {{"interstitial_ads_loaded_failed", {"ads_id=u1", "ads_number=0", "failed_reason=No fill."}}},
         {0, 0, 0, 0}},
        {12.5,
         "level_end",
         I,
         "interstitial_ads_placement",
         "",
         "",
         {{"interstitial_ads_placement", {"ads_number=1", "time_interval=12"}}},
         {1, 0, 0, 0}},
        {12.5,
         "level_end",
         I,
         "interstitial_ads_showed",
         "u1",
         "",
         {{"ads_showed", c11},
          {"interstitial_ads_showed", {"ads_id=u1", "ads_number=1", "time_interval=12", "ad_placement=level_end"}}},
         {1, 0, 1, 0}},
        {12.5,
         "level_end",
         I,
         "interstitial_ads_clicked",
         "u1",
         "",
         {{"interstitial_ads_clicked", {"ads_id=u1", "ads_number=1"}}},
         {1, 0, 1, 0}},
        {12.5,
         "level_end",
         I,
         "interstitial_ads_closed",
         "u1",
         "",
         {{"ads_closed", c11}, {"interstitial_ads_closed", {"ads_id=u1", "ads_number=1"}}},
         {1, 0, 1, 0}},
        {12.5,
         "level_end",
         I,
         "interstitial_ads_show_failed",
         "u1",
         "boom",
         {{"ads_show_failed",
           {"ads_number=1", "time_interval=12", "failed_reason=boom", "ad_placement=level_end", "sub_app_id=level3"}},
          {"interstitial_ads_show_failed", {"ads_id=u1", "ads_number=1", "time_interval=12", "failed_reason=boom"}}},
         {1, 0, 1, 0}},
        {12.5,
         "unlock_subapp",
         R,
         "reward_ads_placement",
         "",
         "",
         {{"reward_ads_placement", {"ads_number=1", "time_interval=12"}}},
         {1, 1, 1, 0}},
        {12.5,
         "unlock_subapp",
         R,
         "reward_ads_request",
         "r1",
         "",
         {{"reward_ads_request", {"ads_id=r1", "ads_number=1", "time_interval=12"}}},
         {1, 1, 1, 0}},
        {12.5,
         "unlock_subapp",
         R,
         "reward_ads_loaded",
         "r1",
         "",
         {{"reward_ads_loaded", {"ads_id=r1", "ads_number=1"}}},
         {1, 1, 1, 0}},
        {12.5,
         "unlock_subapp",
         R,
         "reward_ads_loaded_failed",
         "r1",
         "x",
         {{"reward_ads_loaded_failed", {"ads_id=r1", "ads_number=1", "failed_reason=x"}}},
         {1, 1, 1, 0}},
        {12.5,
         "unlock_subapp",
         R,
         "reward_ads_showed",
         "r1",
         "",
         {{"ads_showed", r11}, {"reward_ads_showed", {"ads_id=r1", "ads_number=1", "time_interval=12"}}},
         {1, 1, 1, 1}},
        {12.5,
         "unlock_subapp",
         R,
         "reward_ads_show_failed",
         "r1",
         "y",
         {{"ads_show_failed",
           {"ads_number=1", "time_interval=12", "failed_reason=y", "ad_placement=unlock_subapp", "sub_app_id=level3",
            "times=1"}},
          {"reward_ads_show_failed", {"ads_id=r1", "ads_number=1", "time_interval=12", "failed_reason=y"}}},
         {1, 1, 1, 1}},
        {12.5,
         "unlock_subapp",
         R,
         "reward_ads_clicked",
         "r1",
         "",
         {{"reward_ads_clicked", {"ads_id=r1", "ads_number=1"}}},
         {1, 1, 1, 1}},
        {12.5,
         "unlock_subapp",
         R,
         "reward_ads_closed",
         "r1",
         "",
         {{"ads_closed", r11}, {"reward_ads_closed", {"ads_id=r1", "ads_number=1"}}},
         {1, 1, 1, 1}},
        {15.0,
         "unlock_subapp",
         R,
         "zeph_vitial_video_showed",
         "intro-rank2",
         "",
         {{"zeph_vitial_video_showed", {"ads_id=Z", "name=intro-rank2"}}},
         {1, 1, 1, 1}},
        // A house ad standing in for a rewarded ad: its click counts as a rewarded show.
        {19.9,
         "unlock_subapp",
         R,
         "zeph_vitial_video_clicked",
         "intro-rank2",
         "",
         {{"back_to_game_after_ads_out_app",
           {"ads_id=Z", "time_interval=19", "ad_placement=unlock_subapp", "sub_app_id=level3", "ads_number=1",
            "ads_showed_times=2", "times=1"}},
          {"zeph_vitial_video_clicked", {"ads_id=Z", "name=intro-rank2", "view_time=4"}}},
         {1, 1, 1, 2}},
        {19.9,
         "unlock_subapp",
         R,
         "zeph_vitial_video_closed",
         "intro-rank2",
         "",
         {{"zeph_vitial_video_closed", {"ads_id=Z", "name=intro-rank2", "view_time=4"}}},
         {1, 1, 1, 2}},
        {19.9,
         "level_end",
         I,
         "zeph_vitial_image_showed",
         "end-rank2",
         "",
         {{"zeph_vitial_image_showed", {"ads_id=Z", "name=end-rank2"}}},
         {1, 1, 1, 2}},
        {21.0,
         "level_end",
         I,
         "zeph_vitial_image_clicked",
         "end-rank2",
         "",
         {{"back_to_game_after_ads_out_app",
           {"ads_id=Z", "time_interval=21", "ad_placement=level_end", "sub_app_id=level3", "ads_number=1",
            "ads_showed_times=2"}},
          {"zeph_vitial_image_clicked", {"ads_id=Z", "name=end-rank2", "view_time=1"}}},
         {1, 1, 2, 2}},
        {21.0,
         "level_end",
         B,
         "zeph_vitial_image_clicked",
         "end-rank2",
         "",
         {{"back_to_game_after_ads_out_app",
           {"ads_id=Z", "time_interval=21", "ad_placement=level_end", "sub_app_id=level3"}},
          {"zeph_vitial_image_clicked", {"ads_id=Z", "name=end-rank2", "view_time=1"}}},
         {1, 1, 2, 2}},
        {21.0,
         "level_end",
         I,
         "zeph_vitial_image_closed",
         "end-rank2",
         "",
         {{"zeph_vitial_image_closed", {"ads_id=Z", "name=end-rank2", "view_time=1"}}},
         {1, 1, 2, 2}},
        {21.0,
         "",
         I,
         "zeph_vitial_image_download_start",
         "end-rank2",
         "",
         {{"zeph_vitial_image_download_start", {"ads_id=Z", "name=end-rank2"}}},
         {1, 1, 2, 2}},
        {21.0,
         "",
         I,
         "zeph_vitial_image_download_success",
         "end-rank2",
         "",
         {{"zeph_vitial_image_download_success", {"ads_id=Z", "name=end-rank2"}}},
         {1, 1, 2, 2}},
        {21.0,
         "",
         I,
         "zeph_vitial_video_download_start",
         "intro-rank2",
         "",
         {{"zeph_vitial_video_download_start", {"ads_id=Z", "name=intro-rank2"}}},
         {1, 1, 2, 2}},
        {21.0,
         "",
         I,
         "zeph_vitial_video_download_success",
         "intro-rank2",
         "",
         {{"zeph_vitial_video_download_success", {"ads_id=Z", "name=intro-rank2"}}},
         {1, 1, 2, 2}},
        {21.0, "", I, "rc_complete", "", "", {{"rc_complete", {"start_time=2", "end_time=21"}}}, {1, 1, 2, 2}},
        {21.0, "", I, "rc_timeout", "", "", {{"rc_timeout", {"start_time=2", "end_time=21"}}}, {1, 1, 2, 2}},
        {21.0, "x", R, "moregame_show", "a", "b", {{"moregame_show", {}}}, {1, 1, 2, 2}},
        {21.0, "x", R, "zeph_vitial_unknown", "a", "b", {{"zeph_vitial_unknown", {}}}, {1, 1, 2, 2}},
    };
    for (auto& row : rows) {
        // The clock is set to an absolute time for each row rather than advanced, so rows at the
        // same second share one moment and a slow run changes nothing.
        clock().SetUtcMillis(made + static_cast<int64_t>(row.at * 1000));
        // Becomes the ad_placement parameter in the events that carry one.
        sdk.showReason = row.reason;
        // Decides which show counter a click on a house ad raises: the rewarded click moves it
        // from 1 to 2, and the interstitial click does the same to the other one.
        sdk.adsType = row.type;
        // Sent events pile up over the run, so the count before the call marks where this row's
        // own events begin.
        const std::size_t before = Sent().size();
        sdk.SendEvent(row.name, row.id, row.error);
        // Held in one variable because both ends of the range below must belong to the same
        // vector.
        auto sent = Sent();
        EXPECT_EQ(std::vector<SentEvent>(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end()), row.sent)
            << row.name;
        // The order has to match Row::counters: requests first, then shows, with interstitial
        // before rewarded in each pair.
        EXPECT_EQ((std::array<int, 4>{sdk.interstitial_number, sdk.reward_number, sdk.interstitial_show_times,
                                      sdk.reward_show_times}),
                  row.counters)
            << row.name;
    }
    // The later rewarded events and the house ad click also had the reason unlock_subapp, yet the
    // stored count stays at the one placement.
    EXPECT_EQ(engine::Prefs::GetInt("subapp_click_times"), 1);
    eng().RunFrames(2);
    EXPECT_EQ(sdk.RoutineCount(), 0u); // each report ends at the end of its frame
}

// Each of the four reasons is sent with both placement events. Both request counters rise every
// time and end at 4, even for the empty reason. The stored click count ends at 2, one for each of
// the two sub-app reasons, not one for each event sent under them.
TEST_F(AdEventsTest, OnlySubAppReasonsCountSubAppClicks) {
    SDKManager& sdk = SDKManager::Instance();
    for (auto reason : {"subapp_click", "unlock_subapp", "unlock_item", ""}) {
        sdk.showReason = reason;
        sdk.SendEvent("reward_ads_placement", "", "");
        sdk.SendEvent("interstitial_ads_placement", "", "");
    }
    EXPECT_EQ(engine::Prefs::GetInt("subapp_click_times"), 2);
    // Reaching exactly 4 relies on the manager's counters starting from zero in this test.
    EXPECT_EQ(sdk.reward_number, 4);
    EXPECT_EQ(sdk.interstitial_number, 4);
}

} // namespace
