/*
 * Checks how remote values are fetched, activated and read, and which answer wins when the
 * service, the configuration's defaults and the built-in fallback disagree. The service is a JSON
 * file that a test writes and names as the client's source; Activate then fetches it and runs
 * frames until remoteInit turns true. Defaults come in separately through SetDefaultValue, so
 * either source can be present without the other. The remaining tests cover a failed fetch, the
 * fetch that analytics sets off, and the editor, where nothing is fetched.
 */
#include "runtime/services/RemoteConfigManager.h"

#include "engine/core/SceneObject.h"
#include "runtime/services/AnalyticsManager.h"
#include "runtime/services/SDKManager.h"
#include "tests/common/RealTimeWait.h"
#include "tests/runtime/services/ServicesFixture.h"

using namespace services_test;
using resident::SDKManager;

namespace {

class RemoteConfigManagerTest : public ServicesTest {
protected:
    // Asks for the instance on each call instead of keeping a reference, as the editor test
    // restarts the runtime before using it.
    resident::RemoteConfigManager& remote() { return SDKManager::Instance().remoteConfig; }

    // Serves the values, fetches and activates them.
    void Activate(const nlohmann::json& values) {
        // Meant for one call per test: the wait ends on remoteInit, which would already be true on
        // a second call. A failed ASSERT leaves only this helper, not the test that called it.
        auto file = dataDir() / "service.json";
        testing_support::WriteFile(file, values.dump());
        engine::RemoteConfigClient::DefaultInstance().Configure({.source = file.string()});
        ASSERT_TRUE(remote().FetchDataAsync().has_value());
        ASSERT_TRUE(testing_support::RunUntilReal(eng(), [] { return SDKManager::Instance().remoteInit; }));
    }
};

TEST_F(RemoteConfigManagerTest, NewestVersionComesFromTheServiceThenTheConfigurationThenTrue) {
    EXPECT_TRUE(remote().IsNewestVersion()); // neither

    // The expected answer flips at every step (true, false, true), so each check passes only if
    // the new source is really the one consulted.
    remote().SetDefaultValue(R"({"newest_version": {"newest_version": false}})");
    EXPECT_FALSE(remote().IsNewestVersion()); // the configuration's default

    Activate({{"newest_version", {{"newest_version", true}}}});
    EXPECT_TRUE(remote().IsNewestVersion()); // the service wins
    // The value was served as a JSON object and is logged as compact text.
    EXPECT_TRUE(log_.Contains("Remote newest_version {\"newest_version\":true}"));
    EXPECT_TRUE(log_.Contains("Remote data loaded and ready for use. Last fetch time 2023-11-14 22:13:20."));

    // Setting a configuration again replaces the defaults as a whole: the false given earlier is
    // dropped, not kept.
    remote().SetDefaultValue(R"({"remote_config": {}})"); // a configuration without the section: no default
    EXPECT_FALSE(remote().defaultNewestversion.has_value());
}

TEST_F(RemoteConfigManagerTest, ARemoteValueThatIsNoRecordIsLoggedAndTheDefaultAnswers) {
    // Two ways to be no record: the first text does not parse, the second parses but is an array,
    // not an object.
    Activate({{"newest_version", "not json"}, {"common_key", "[1, 2]"}});
    // False differs from the built-in answer of true, so the check below shows that this default
    // was used.
    remote().SetDefaultValue(R"({"newest_version": {"newest_version": false}})");
    EXPECT_FALSE(remote().IsNewestVersion());
    EXPECT_FALSE(remote().GetCommonValue().has_value());
    auto lines = log_.Messages(engine::LogType::Log);
    auto marker = std::find(lines.begin(), lines.end(), "============RemoteConfig Error==============");
    ASSERT_NE(marker, lines.end());
    // The marker line stands before and after the error text. Three lines from the first marker on
    // are needed before marker + 2 may be read.
    ASSERT_GE(lines.end() - marker, 3);
    EXPECT_EQ(*(marker + 2), *marker);
}

TEST_F(RemoteConfigManagerTest, CommonKeyRecordsAndQuotedFields) {
    // The color is only in the first entry and the scale only in the second, so the field reads
    // below have to search the whole text of the value.
    Activate({{"common_key", R"({"title": "a", "scale": 2, "tail": "b"})"},
              {"buttons", {{"CloseBtns", {{{"closeBtnColor", "#fff"}}, {{"closeBtnScale", 1.5}}}}}}});
    auto common = remote().GetCommonValue();
    ASSERT_TRUE(common.has_value());
    EXPECT_FALSE(common->CloseBtns.has_value()); // no "CloseBtns": the list stays absent

    EXPECT_EQ(remote().GetRemoteValue("common_key", std::string("title")), "a");
    // An unquoted value reads as the next quoted text: only text values can be read this way.
    EXPECT_EQ(remote().GetRemoteValue("common_key", std::string("scale")), "tail");
    EXPECT_EQ(remote().GetRemoteValue("common_key", std::string("missing")), "");
    EXPECT_EQ(remote().GetRemoteValue("common_key", std::nullopt), remote().GetRemoteValue("common_key"));
    EXPECT_EQ(remote().GetRemoteValue("absent"), "");
    // Any key reads as its text; "CloseBtns" under another key is no close-button list of "common_key".
    EXPECT_EQ(nlohmann::json::parse(remote().GetRemoteValue("buttons")),
              (nlohmann::json{{"CloseBtns", {{{"closeBtnColor", "#fff"}}, {{"closeBtnScale", 1.5}}}}}));
    EXPECT_EQ(remote().GetRemoteValue("buttons", std::string("closeBtnColor")), "#fff");
    EXPECT_EQ(remote().GetRemoteValue("buttons", std::string("closeBtnScale")), ""); // no quoted text after it

    // The empty second entry shows what absent fields become: an empty color and a scale of 1. The
    // 0.5 is exact in a float, so it can be compared with EXPECT_EQ.
    remote().SetDefaultValue(R"({"common_key": {"CloseBtns": [{"closeBtnColor": "#000", "closeBtnScale": 0.5}, {}]}})");
    ASSERT_TRUE(remote().defaultCommonKey && remote().defaultCommonKey->CloseBtns);
    const auto& buttons = *remote().defaultCommonKey->CloseBtns;
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].closeBtnColor, "#000");
    EXPECT_EQ(buttons[0].closeBtnScale, 0.5f);
    EXPECT_EQ(buttons[1].closeBtnColor, "");
    EXPECT_EQ(buttons[1].closeBtnScale, 1.0f);
}

TEST_F(RemoteConfigManagerTest, AFailedFetchWarnsAndLeavesRemoteInitFalse) {
    engine::RemoteConfigClient::DefaultInstance().Configure({.source = (dataDir() / "missing.json").string()});
    remote().FetchDataAsync();
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return log_.Contains("was unsuccessful"); }));
    // Gives a late activation some frames to show up before remoteInit is checked.
    eng().RunFrames(5);
    EXPECT_FALSE(SDKManager::Instance().remoteInit);
    EXPECT_EQ(log_.Messages(engine::LogType::Warning).back(),
              "FetchComplete was unsuccessful\nLastFetchStatus: Failure");
}

TEST_F(RemoteConfigManagerTest, AnalyticsReadinessStartsTheOneFetch) {
    auto file = dataDir() / "service.json";
    // Here the record is JSON text inside a string, while Activate's callers also pass objects;
    // both forms are read.
    testing_support::WriteFile(file, R"({"newest_version": "{\"newest_version\": false}"})");
    engine::RemoteConfigClient::DefaultInstance().Configure({.source = file.string()});
    engine::AnalyticsClient::Current().Configure({.dependencyDelay = 0.01});
    engine::SceneObject::Create("Analytics")->AddComponent<resident::AnalyticsManager>();
    // IsInited comes first so that the poll does not itself ask for the instance before it exists.
    ASSERT_TRUE(testing_support::RunUntilReal(
        eng(), [] { return SDKManager::IsInited() && SDKManager::Instance().remoteInit; }));
    EXPECT_FALSE(remote().IsNewestVersion());
    EXPECT_TRUE(log_.Contains("Fetching data..."));
}

TEST_F(RemoteConfigManagerTest, InTheEditorNothingIsFetchedAndTheGettersAnswerTheirFallBacks) {
    RestartWith({.platform = engine::Platform::Editor});
    // Both defaults are set, yet the answers below ignore them: IsNewestVersion is true despite
    // the false here, and the common value stays absent.
    remote().SetDefaultValue(R"({"newest_version": {"newest_version": false}, "common_key": {}})");
    EXPECT_FALSE(remote().FetchDataAsync().has_value());
    EXPECT_TRUE(remote().IsNewestVersion());
    EXPECT_FALSE(remote().GetCommonValue().has_value());
    EXPECT_EQ(remote().GetRemoteValue("newest_version"), "");
    EXPECT_FALSE(log_.Contains("Fetching data..."));
}

} // namespace
