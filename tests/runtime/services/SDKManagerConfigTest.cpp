/*
 * Follows the services configuration from its address through download, storage and comparison to
 * the ad and more-games lists that SDKManager ends up with. A test puts a body on the content
 * server, starts the services, waits until the lists are filled and then looks at the lists, the
 * preferences, the log and the stored copy. NextRun restarts the app on the same data, so the
 * stored file and the preferences carry over; tests that alter preferences do so after the restart
 * and before Init, because applying the configuration uses them. The last test covers the separate
 * path of the host's answer about an upgrade.
 */
#include "engine/io/Prefs.h"
#include "tests/runtime/services/ConfigBuilder.h"

#include <chrono>
#include <filesystem>

using namespace services_test;
using resident::SDKManager;

namespace {

class SDKManagerConfigTest : public PhoneTest {
protected:
    // The remaining allowances in list order. The list must have been applied first, since the
    // optional is dereferenced without a check.
    std::vector<int> Left() {
        std::vector<int> left;
        for (auto& v : *sdk().vitialList)
            left.push_back(v.leftFrequency);
        return left;
    }
    // Game time in seconds, which moves with the frames and not with the wall clock.
    double Now() { return eng().GetTime().time; }
};

TEST_F(SDKManagerConfigTest, IdentityOfAnAndroidPhone) {
    // Init has not been called: the id and the address are ready as soon as the instance exists.
    EXPECT_EQ(sdk().zeph_ads_id, "KIVA517RGP-Phone-Vitial-v2.1.0");
    EXPECT_EQ(sdk().downloadurl, Base() + "/com.nwt.dress/2.1.0.json");
    EXPECT_TRUE(log_.Contains("SDKManage Application:com.nwt.dress:2.1.0"));
    EXPECT_TRUE(log_.Contains("SDKManage is Phone"));
    // The object's name matters, because messages reach the component through it, as in the
    // upgrade test below.
    EXPECT_EQ(engine::SceneObject::Find("SDKManager")->GetComponent<SDKManager>(), &sdk());
    // generic_string gives forward slashes on any host system, as a file URL needs.
    EXPECT_EQ(SDKManager::persistentDataPath(), "file://" + dataDir().generic_string() + "/");
}

TEST_F(SDKManagerConfigTest, IdentityByPlatformAndDeviceClass) {
    struct Case {
        engine::Platform platform;
        bool tablet;
        std::string id, address; // the address after the server's base
    };
    const Case cases[] = {
        {engine::Platform::IOS, false, "KIVA517RIOS-Phone-Vitial-v2.1.0", "/com.nwt.dress-iOS/2.1.0.json"},
        {engine::Platform::IOS, true, "KIVA517RIOS-Tablet-Vitial-v2.1.0", "/com.nwt.dress-iOS/2.1.0.json"},
        {engine::Platform::Android, true, "KIVA517RGP-Tablet-Vitial-v2.1.0", "/com.nwt.dress/2.1.0.json"},
        {engine::Platform::Desktop, false, "KIVA517R-Tablet-Vitial-v2.1.0", ""}, // off the phones: a tablet
    };
    for (const Case& c : cases) {
        // The setting has to change before Prepare, which installs the new host from
        // hostSettings_.
        hostSettings_.tablet = c.tablet;
        RestartWith({.platform = c.platform, .identifier = kId, .version = kVersion});
        Prepare();
        EXPECT_EQ(sdk().zeph_ads_id, c.id);
        // iOS adds "-iOS" to the identifier in the path. An empty address in the table means no
        // download address at all, so the server's base is not expected either.
        EXPECT_EQ(sdk().downloadurl, c.address.empty() ? "" : Base() + c.address) << c.id;
    }
}

TEST_F(SDKManagerConfigTest, FirstRunWithoutTheServerUsesBuiltInUnitsAndRetriesEveryTenSeconds) {
    // Nothing is expected to listen on port 1 of the local machine, so a try fails quickly instead
    // of waiting for a timeout.
    resident::ServicesSettings::Current().configServer = "http://127.0.0.1:1";
    engine::AdsClient::Current().Configure({.initLatency = 0.1});
    SDKManager& s = SDKManager::Instance();
    // Set on the instance too, so that the failing address holds even if the instance had already
    // worked out its own.
    s.downloadurl = "http://127.0.0.1:1/com.nwt.dress/2.1.0.json";
    const double start = Now();
    s.Init();
    // This line is logged once per failed try, so counting it counts the tries.
    const std::string fail = "SDKManage Download Config fail:http://127.0.0.1:1/com.nwt.dress/2.1.0.json";
    ASSERT_TRUE(RunPaced(eng(), [&] { return LinesWith(fail) == 3; }));
    const double third = Now();
    EXPECT_LT(third - start, 5.0); // three tries at once, without the 10 s wait
    // Only the configuration's events are counted: the ads client may finish starting up in between.
    auto timeouts = [&] {
        auto names = SentNames();
        return std::count(names.begin(), names.end(), "rc_timeout");
    };
    EXPECT_EQ(timeouts(), 3);
    ASSERT_TRUE(s.remoteAds.has_value());
    // The units u1 and u2 from the settings get the "KORVA-" prefix here, the same form the
    // downloaded lists use. The loading pass at the end of this test shows them without it.
    EXPECT_EQ(s.remoteAds->interstitialId, (std::vector<std::string>{"KORVA-u1", "KORVA-u2"}));
    EXPECT_EQ(s.remoteAds->KORVA_APP_ID, resident::ServicesSettings{}.adAppId);

    ASSERT_TRUE(RunPaced(eng(), [&] { return LinesWith(fail) == 4; }));
    const double fourth = Now();
    ASSERT_TRUE(RunPaced(eng(), [&] { return LinesWith(fail) == 5; }));
    // The small tolerance absorbs rounding in the summed frame times. The upper bound of 13 leaves
    // 3 s of game time for the transfer, which at 1/60 s a frame is about 180 frames.
    EXPECT_GE(fourth - third, 10 - 1e-6);
    EXPECT_LT(fourth - third, 13);
    EXPECT_GE(Now() - fourth, 10 - 1e-6);
    EXPECT_LT(Now() - fourth, 13);
    EXPECT_EQ(timeouts(), 5);
    // Built-in ads fill remoteAds but leave vitialList unset, so an unset vitialList means that no
    // configuration has been applied.
    EXPECT_FALSE(s.vitialList.has_value());
    // The ads section stays the built-in one: the loading pass uses its units.
    ASSERT_TRUE(RunPaced(eng(), [&] { return s.applovin.adsList.size() == 2; }));
    EXPECT_EQ(s.applovin.adsList[1].id, "u2");
}

TEST_F(SDKManagerConfigTest, ADownloadedConfigurationIsStoredAndAppliedWithFreshAllowances) {
    Serve(Config({Vitial(Base(), "a", 1, 3), Vitial(Base(), "b", 2, 9999)}, {Moregame(Base(), "m")}));
    // Puts the clock at a time that can be recognised: rc_complete below reports it as the whole
    // number 2 for both start and end.
    clock().Advance(2.4);
    InitAndApply();
    // The stored file must equal the served text byte for byte. The ordered JSON type keeps the
    // keys in the order they were written, so dumping the same content again gives the same text.
    EXPECT_EQ(testing_support::ReadFile(Stored()),
              Config({Vitial(Base(), "a", 1, 3), Vitial(Base(), "b", 2, 9999)}, {Moregame(Base(), "m")}).dump(2));
    // No file named after the identifier and version may stay behind beside the stored copy.
    EXPECT_FALSE(std::filesystem::exists(dataDir() / "sdk" / "com.nwt.dress.2.1.0.json"));
    EXPECT_EQ(Left(), (std::vector<int>{3, 9999}));
    // Allowances are kept in preferences under the entry's position in the list, here index 1 for
    // "b".
    EXPECT_EQ(engine::Prefs::GetInt("vitialLeftFrequency1"), 9999);
    EXPECT_EQ(engine::Prefs::GetInt("ConfigTime"), static_cast<int>(clock().UtcMillis() / 1000));
    // The default passed is 0, so -1 must really have been written.
    EXPECT_EQ(engine::Prefs::GetInt("moregameicon", 0), -1);
    EXPECT_TRUE(log_.Contains("SDKManage Config refresh"));
    // A first configuration refreshes the allowances without counting as a change, as there was
    // nothing to compare it with.
    EXPECT_TRUE(log_.Contains("SDKManage Config Change False"));
    EXPECT_EQ(sdk().remoteAds->interstitialId, (std::vector<std::string>{"KORVA-p1", "KORVA-p2"}));
    ASSERT_EQ(sdk().moregameList->size(), 1u);
    EXPECT_EQ(Sent().front(), (SentEvent{"rc_complete", {"start_time=2", "end_time=2"}}));
    EXPECT_EQ(RequestsFor("/com.nwt.dress/2.1.0.json"), 1u);
}

TEST_F(SDKManagerConfigTest, AnIdenticalStoredCopyKeepsTheAllowancesUntilADayHasPassed) {
    const Json config = Config({Vitial(Base(), "a", 1, 3), Vitial(Base(), "b", 2, 5)});
    Serve(config);
    InitAndApply();
    const int64_t applied = clock().UtcMillis();

    // A day is 86400 s. At 86399 s the partly used allowances 1 and 4 are still kept; at 86400.5 s
    // they go back to the configured frequencies 3 and 5.
    struct Run {
        double after; // seconds after the first apply
        bool refresh;
        std::vector<int> left;
    } runs[] = {{3600, false, {1, 4}}, {86399, false, {1, 4}}, {86400.5, true, {3, 5}}};
    // The same bytes again: the copy in use is not written (nor flushed) again.
    const auto stored = std::filesystem::last_write_time(Stored()) - std::chrono::hours(1);
    // With the file's time set back an hour, a rewrite would show as a different time even where
    // the file system stores times coarsely.
    std::filesystem::last_write_time(Stored(), stored);
    for (auto& run : runs) {
        NextRun();
        clock().SetUtcMillis(applied + static_cast<int64_t>(run.after * 1000));
        engine::Prefs::SetInt("vitialLeftFrequency0", 1);
        engine::Prefs::SetInt("vitialLeftFrequency1", 4);
        // The log may still hold lines from earlier runs, so the difference is what counts.
        const std::size_t refreshes = LinesWith("SDKManage Config refresh");
        InitAndApply();
        EXPECT_FALSE(sdk().isConfigChange) << run.after;
        EXPECT_EQ(LinesWith("SDKManage Config refresh") - refreshes, run.refresh ? 1u : 0u) << run.after;
        EXPECT_EQ(Left(), run.left) << run.after;
        EXPECT_EQ(std::filesystem::last_write_time(Stored()), stored) << run.after;
        engine::Prefs::SetInt("ConfigTime", static_cast<int>(applied / 1000)); // each run measures from the first
    }
}

// Every launch asked for the whole configuration; now it asks whether the copy in use changed.
TEST_F(SDKManagerConfigTest, ALaterLaunchAsksWhetherTheConfigurationChanged) {
    const std::string path = std::string("/") + kId + "/" + kVersion + ".json";
    // Gives the condition sent with the latest request for the path, or an empty text if that
    // request had none; later requests overwrite earlier ones.
    const auto lastCondition = [&]() -> std::string {
        std::string etag;
        for (const auto& r : site_.server().Requests())
            if (r.path == path)
                etag = r.Header("If-None-Match") ? *r.Header("If-None-Match") : "";
        return etag;
    };
    Serve(Config({Vitial(Base(), "a", 1, 3)}));
    InitAndApply();
    // Without a stored copy there is nothing to compare, so no condition is sent.
    EXPECT_EQ(lastCondition(), "");
    const std::string stored = testing_support::ReadFile(Stored());

    NextRun();
    InitAndApply(); // answered 304: the stored copy is applied as it is
    EXPECT_NE(lastCondition(), "");
    EXPECT_EQ(testing_support::ReadFile(Stored()), stored);
    EXPECT_FALSE(sdk().isConfigChange);
    // One request per run: after the 304 the stored copy is used without asking again for the full
    // body.
    EXPECT_EQ(RequestsFor(path), 2u);

    Serve(Config({Vitial(Base(), "a", 1, 3), Vitial(Base(), "b", 2, 5)}));
    NextRun();
    InitAndApply(); // the condition no longer holds: the new configuration
    EXPECT_NE(lastCondition(), "");
    EXPECT_TRUE(sdk().isConfigChange);
    EXPECT_EQ(sdk().vitialList->size(), 2u);
}

TEST_F(SDKManagerConfigTest, AChangedRankCountsAsAChangeAndResetsEveryAllowance) {
    Json config = Config({Vitial(Base(), "a", 1, 3), Vitial(Base(), "b", 2, 5)});
    Serve(config);
    InitAndApply();
    // Entry "b" goes from rank 2 to 3 while both frequencies stay the same, so the reset below can
    // come from nothing but the rank.
    config["vitial_phone"]["apps"][1]["rank"] = 3;
    Serve(config);
    NextRun();
    // Both allowances are used up, so the 3 and 5 expected below must come from a reset.
    engine::Prefs::SetInt("vitialLeftFrequency0", 0);
    engine::Prefs::SetInt("vitialLeftFrequency1", 0);
    InitAndApply();
    EXPECT_TRUE(sdk().isConfigChange);
    EXPECT_TRUE(log_.Contains("SDKManage Config Change True"));
    EXPECT_EQ(Left(), (std::vector<int>{3, 5}));
    EXPECT_EQ((*sdk().vitialList)[1].rank, 3);
}

TEST_F(SDKManagerConfigTest, ChangesOutsideWhatTheServicesUseAreNoChange) {
    Json config = Config({Vitial(Base(), "a")});
    Serve(config);
    InitAndApply();
    config["vitial_tablet"]["apps"].push_back(Vitial(Base(), "t")); // a phone ignores the tablet list
    config["remote_config"]["MOPUB_AD_UNIT_ID"] = "x";              // not compared
    config["extra_section"] = {{"anything", 1}};
    // The served text differs from the stored one, so the comparison has to look at the parts in
    // use and not at the bytes.
    Serve(config);
    NextRun();
    InitAndApply();
    EXPECT_FALSE(sdk().isConfigChange);
}

// The stored copy, or the built-in ads, stay in use when the server's copy cannot be taken.
TEST_F(SDKManagerConfigTest, AMalformedConfigurationIsLoggedAndThePreviousOneStays) {
    const Json good = Config({Vitial(Base(), "a", 1, 3)});
    Serve(good);
    InitAndApply();
    const std::string stored = testing_support::ReadFile(Stored());

    // Both helpers start from a copy of the good configuration and spoil one place, so a row has a
    // single cause of failure.
    auto without = [&](const char* section) {
        Json c = good;
        c.erase(section);
        return c.dump();
    };
    auto with = [&](const Json::json_pointer& at, const Json& value) {
        Json c = good;
        c[at] = value;
        return c.dump();
    };
    // The rows cover text that does not parse, a top level that is no object, missing sections and
    // sections of the wrong type. The tablet section is required even on a phone, which ignores
    // its entries.
    const std::string malformed[] = {
        "not json at all",
        "[1, 2, 3]",
        "",
        without("remote_config"),
        without("vitial_phone"),
        without("vitial_tablet"),
        with("/vitial_phone/apps"_json_pointer, Json::object()),
        with("/vitial_phone/apps/0"_json_pointer, "entry"),
        with("/more_games"_json_pointer, Json::array()),
        with("/remote_config"_json_pointer, "ads"),
    };
    for (auto& text : malformed) {
        ServeText(text);
        NextRun();
        const std::size_t errors = LinesWith("SDKManage Config invalid:");
        // The wait ends although the server's body is refused, because the stored copy from the
        // first run fills vitialList. As the bad body is not stored, the rows do not affect one
        // another.
        InitAndApply();
        EXPECT_EQ(LinesWith("SDKManage Config invalid:") - errors, 1u) << text;
        EXPECT_EQ(testing_support::ReadFile(Stored()), stored) << text;
        ASSERT_EQ(sdk().vitialList->size(), 1u) << text;
        EXPECT_EQ((*sdk().vitialList)[0].app_name, "a");
        EXPECT_EQ(sdk().remoteAds->interstitialId, (std::vector<std::string>{"KORVA-p1", "KORVA-p2"})) << text;
    }

    // Without a stored copy: the built-in ads. The 10 s retry is for a download that failed; a body that
    // arrived and does not read is not asked for again in this run.
    std::filesystem::remove(Stored());
    ServeText(without("vitial_tablet"));
    NextRun();
    const std::size_t asked = RequestsFor("/com.nwt.dress/2.1.0.json");
    const double start = Now();
    // InitAndApply would not do here: it waits for vitialList, which stays unset with the built-in
    // ads.
    sdk().Init();
    ASSERT_TRUE(RunPaced(eng(), [&] { return sdk().remoteAds.has_value(); }));
    EXPECT_EQ(sdk().remoteAds->interstitialId, (std::vector<std::string>{"KORVA-u1", "KORVA-u2"}));
    // 25 s of game time spans two retry intervals of 10 s, so a repeated request would show in the
    // count.
    ASSERT_TRUE(RunPaced(eng(), [&] { return Now() - start > 25; }));
    EXPECT_EQ(RequestsFor("/com.nwt.dress/2.1.0.json") - asked, 1u);
    EXPECT_FALSE(sdk().vitialList.has_value());
}

// Where a field has the wrong type, that field takes its default, with a warning naming it; the rest of the
// file is stored and applied.
TEST_F(SDKManagerConfigTest, AWronglyTypedFieldTakesItsDefaultWithAWarning) {
    const Json good = Config({Vitial(Base(), "a", 2, 3)});
    using Check = std::function<void(SDKManager&)>;
    const auto vitial = [](SDKManager& s) -> const resident::VitialStruct& { return (*s.vitialList)[0]; };
    // The values are chosen so that a lenient conversion would be noticed: "1" would give rank 1
    // instead of 0, 1.5 would give frequency 1, and "20" would give a timer of 20 instead of 10.
    // 1e12 is a number but does not fit an int.
    const struct {
        Json::json_pointer at;
        Json value;
        Check check;
    } cases[] = {
        {"/vitial_phone/apps/0/rank"_json_pointer, "1", [&](SDKManager& s) { EXPECT_EQ(vitial(s).rank, 0); }},
        {"/vitial_phone/apps/0/frequency"_json_pointer, 1.5, [&](SDKManager& s) { EXPECT_EQ(vitial(s).frequency, 0); }},
        {"/vitial_phone/apps/0/image_download_url"_json_pointer, 7,
         [&](SDKManager& s) { EXPECT_EQ(vitial(s).image_download_url, ""); }},
        {"/remote_config/BANNER_TIMER"_json_pointer, "20",
         [](SDKManager& s) { EXPECT_EQ(s.remoteAds->BANNER_TIMER, 10); }},
        {"/remote_config/INTERSTITIAL_REWARDED_TIMER"_json_pointer, 1e12,
         [](SDKManager& s) { EXPECT_EQ(s.remoteAds->INTERSTITIAL_REWARDED_TIMER, 5); }},
        {"/remote_config/PHONE_INTERSTITIAL_CROSS_IDS"_json_pointer, Json::array({"KORVA-x"}),
         [](SDKManager& s) {
             // Without a usable list of ids the units from the settings take its place.
             EXPECT_EQ(s.remoteAds->interstitialId, (std::vector<std::string>{"KORVA-u1", "KORVA-u2"}));
         }},
    };
    for (const auto& c : cases) {
        Json config = good;
        config[c.at] = c.value;
        Serve(config);
        NextRun();
        const std::size_t warnings = LinesWith(SDKManager::ConfigWarningLine);
        InitAndApply();
        // Drops the leading slash of the pointer, giving for example "vitial_phone/apps/0/rank" as
        // the label of a failure.
        const std::string field = c.at.to_string().substr(1);
        EXPECT_EQ(LinesWith(SDKManager::ConfigWarningLine) - warnings, 1u) << field;
        EXPECT_EQ(LinesWith("SDKManage Config invalid:"), 0u) << field;
        // The file is stored as served, wrong field included: the default is applied on reading
        // and not written back.
        EXPECT_EQ(testing_support::ReadFile(Stored()), config.dump(2)) << field;
        ASSERT_EQ(sdk().vitialList->size(), 1u) << field;
        EXPECT_EQ(vitial(sdk()).app_name, "a") << field;
        c.check(sdk());
        // The next row then starts without a stored copy, so the previous row's configuration
        // cannot stand in for its own.
        std::filesystem::remove(Stored());
    }
}

TEST_F(SDKManagerConfigTest, AConfigurationWithoutMoreGamesHasAnEmptyList) {
    Json config = Config({Vitial(Base(), "a", 1, 3)});
    config.erase("more_games");
    Serve(config);
    InitAndApply();
    EXPECT_EQ(LinesWith("SDKManage Config invalid:"), 0u);
    // A missing section gives a list that is set but empty, which differs from the unset state
    // before anything is applied.
    ASSERT_TRUE(sdk().moregameList.has_value());
    EXPECT_TRUE(sdk().moregameList->empty());
    EXPECT_EQ(sdk().vitialList->size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Stored()));
}

TEST_F(SDKManagerConfigTest, OnlyTheExactTextTrueAsksForAnUpgrade) {
    std::vector<bool> answers;
    // The callback stays registered after the host's answer, so the messages sent by hand below
    // reach it too.
    sdk().CheckVersion([&](bool upgrade) { answers.push_back(upgrade); });
    EXPECT_EQ(host_->CallCount("checkUpdate"), 1u);
    eng().RunFrames(2); // the host's answer: no newer version
    for (auto text : {"true", "True", "TRUE", "false", "", "true "})
        engine::SceneObject::Find("SDKManager")->SendMessage("OnNeedUpgradeVersion", std::string(text));
    // Seven answers: the host's false, then one for each of the six texts. Case and the trailing
    // blank count, so "True" and "true " give false.
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false, false, false, false, false}));

    host_->settings().updateAvailable = true;
    answers.clear();
    sdk().CheckVersion([&](bool upgrade) { answers.push_back(upgrade); });
    eng().RunFrames(2);
    // Both callbacks write to the same vector, so a single entry shows that the second replaced
    // the first.
    EXPECT_EQ(answers, (std::vector<bool>{true}));
}

} // namespace
