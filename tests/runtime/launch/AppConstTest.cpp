/*
 * Feeds configuration text to SetConfig and reads the process-wide record back through the
 * accessors, config() and the log. Each test begins with a SetConfig call of its own, and the
 * fixture's destructor puts the empty record back, so no value reaches a later test. Together the
 * tests fix which input replaces the record, which input leaves a single key at its default, and
 * which input is refused as a whole.
 */
#include "runtime/config/AppConst.h"
#include "tests/common/EngineFixture.h"

using resident::AppConst;
using testing_support::EngineTest;

namespace {

class AppConstTest : public EngineTest {
protected:
    ~AppConstTest() override { AppConst::SetConfig("{}"); } // the record is process-wide
};

TEST_F(AppConstTest, FullRecordAndItsPrintLine) {
    AppConst::SetConfig(R"({"DebugMode": true, "UpdateMode": true, "wrapVersion": 12, "resVersion": 3,
        "timeOut": 8, "eventLevel": 2, "testLocalUrl": true, "iosLocalPro": "room1,room2",
        "androidLocalPro": "room1", "subappName": ["room1", "room2"], "subappVersion": [4, 5], "extra": 1})");
    EXPECT_TRUE(AppConst::DebugMode());
    EXPECT_TRUE(AppConst::UpdateMode());
    EXPECT_EQ(AppConst::wrapVersion(), 12);
    EXPECT_EQ(AppConst::resVersion(), 3);
    EXPECT_EQ(AppConst::timeOut(), 8);
    EXPECT_EQ(AppConst::eventLevel(), 2);
    EXPECT_EQ(AppConst::getIosLocalPro(), "room1,room2");
    EXPECT_EQ(AppConst::getSubAppName(), (std::vector<std::string>{"room1", "room2"}));
    EXPECT_EQ(AppConst::getSubAppVersion(), (std::vector<int32_t>{4, 5}));
    // The summary has to be the last Log line, since back() takes nothing earlier. A boolean
    // prints as True or False, and the sub-app lists are not part of the line.
    EXPECT_EQ(log_.Messages(engine::LogType::Log).back(),
              "wrapVersion:12     resVersion:3     timeOut:8     eventLevel:2   testLocalUrl:True  "
              "iosLocalPro:room1,room2  androidLocalPro:room1");
}

TEST_F(AppConstTest, EmptyObjectGivesTheEmptyRecord) {
    AppConst::SetConfig(R"({"wrapVersion": 5, "subappName": ["a"]})");
    AppConst::SetConfig("{}"); // replaces, never merges
    EXPECT_EQ(AppConst::wrapVersion(), 0);
    EXPECT_TRUE(AppConst::getSubAppName().empty());
    EXPECT_TRUE(AppConst::getSubAppVersion().empty());
    EXPECT_FALSE(AppConst::UpdateMode());
    EXPECT_EQ(log_.Messages(engine::LogType::Log).back(),
              "wrapVersion:0     resVersion:0     timeOut:0     eventLevel:0   testLocalUrl:False  iosLocalPro:  "
              "androidLocalPro:");
}

TEST_F(AppConstTest, KeysMatchOnlyWithTheirExactSpellingAndType) {
    // A value of the wrong kind counts as absent: "9" is a string and 1.5 is not an integer, so
    // both keys read 0. One bad element drops its entire list: [1, "2"] gives an empty list, not
    // one holding 1.
    AppConst::SetConfig(R"({"updateMode": true, "WrapVersion": 3, "timeOut": "9", "resVersion": 4294967296,
        "eventLevel": 1.5, "subappVersion": [1, "2"], "androidLocalPro": "a, b"})");
    EXPECT_FALSE(AppConst::UpdateMode());
    EXPECT_EQ(AppConst::wrapVersion(), 0);
    EXPECT_EQ(AppConst::timeOut(), 0);
    EXPECT_EQ(AppConst::resVersion(), 0);
    EXPECT_EQ(AppConst::eventLevel(), 0);
    EXPECT_TRUE(AppConst::getSubAppVersion().empty());
    EXPECT_EQ(AppConst::getAndroidLocalPro(), "a, b"); // lists are split on "," alone later: " b" stays
}

TEST_F(AppConstTest, TextThatIsNotAnObjectKeepsTheRecord) {
    AppConst::SetConfig(R"({"wrapVersion": 7})");
    // An array and null are valid JSON but not objects, so they are refused like the empty and the
    // cut-off text, and 7 stays.
    for (const char* bad : {"", "[1,2]", "{\"wrapVersion\": ", "null"}) {
        AppConst::SetConfig(bad);
        EXPECT_EQ(AppConst::wrapVersion(), 7) << bad;
    }
    EXPECT_TRUE(log_.Contains("not a JSON object"));
}

TEST_F(AppConstTest, SettersWriteTheCurrentRecordAndListsAreTheRecordsOwn) {
    AppConst::SetConfig(R"({"UpdateMode": true, "subappName": ["a"]})");
    AppConst::UpdateMode(false);
    AppConst::eventLevel(2);
    // The getter returns a reference into the record, so the push is seen through config(): one
    // name from the text plus this one makes 2.
    AppConst::getSubAppName().push_back("b");
    EXPECT_FALSE(AppConst::config().UpdateMode);
    EXPECT_EQ(AppConst::config().eventLevel, 2);
    EXPECT_EQ(AppConst::config().subappName.size(), 2u);
    EXPECT_EQ(AppConst::ExtName, ".bndl");
}

} // namespace
