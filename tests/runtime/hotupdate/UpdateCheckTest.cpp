#include "engine/core/SceneObject.h"
#include "engine/io/Prefs.h"
#include "engine/sdk/RemoteConfigClient.h"
#include "runtime/platform/Util.h"
#include "runtime/services/SDKManager.h"
#include "tests/runtime/hotupdate/HotUpdateFixture.h"

using namespace hotupdate_test;
using testing_support::PatternBytes;

namespace {

class UpdateCheckTest : public HotUpdateTest {
protected:
    // The main app at version 12: four files.
    void MainApp(int version = 12, std::uint32_t seed = 1) {
        Describe(version, {"room1:3"});
        Source("mainapp/bundles/mainapp", "manifest");
        Source("mainapp/bundles/comm.bndl", PatternBytes(70000, seed));
        Source("mainapp/raw/icon.png", PatternBytes(500, 3));
        Source("mainapp/bytes/HotLogic.dll.bytes", PatternBytes(4000, 4));
        Publish();
    }
    std::vector<std::string> Fetched() {
        std::vector<std::string> files;
        for (const auto& r : site.server().Requests())
            if (!r.path.ends_with(".txt")) files.push_back(r.path);
        return files;
    }
};

TEST_F(UpdateCheckTest, TheControllerLivesOnAKeptObjectOfItsOwn) {
    EXPECT_FALSE(H::IsInited());
    H* hot = H::Instance();
    ASSERT_NE(hot, nullptr);
    EXPECT_TRUE(H::IsInited());
    EXPECT_EQ(H::Instance(), hot);
    EXPECT_EQ(hot->gameObject().name(), "[HotUpdateAndDownload]");
    EXPECT_TRUE(hot->gameObject().persistent());

    engine::Ref<engine::SceneObject> second = engine::SceneObject::Create("Another");
    second->AddComponent<H>();
    eng().RunFrame();
    EXPECT_FALSE(second);
    EXPECT_EQ(H::Instance(), hot);
}

TEST_F(UpdateCheckTest, AFirstUpdateFetchesEveryFileAndTheNextFindsNothing) {
    MainApp();
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    const fs::path server = ServerDir(12);
    for (auto path : {"mainapp/mainapp", "mainapp/comm.bndl", "mainappraw/icon.png", "bytes/HotLogic.dll.bytes"}) {
        EXPECT_EQ(Data(path), testing_support::ReadFile(server / path)) << path;
        EXPECT_FALSE(HasData(std::string(path) + "_")) << path;
    }
    // Every line of the body followed by a line break: the body's own last one gives an empty line.
    EXPECT_EQ(Data("mainapp.txt"), testing_support::ReadFile(server / "mainapp.txt") + "\n");
    EXPECT_EQ(engine::Prefs::GetString("mainapptxt"), "success");
    EXPECT_EQ(engine::Prefs::GetString("remote_url"), site.Url("/") + "android/production/3/");
    ASSERT_EQ(SentNames(), (std::vector<std::string>{"update_start", "update_completed"}));
    EXPECT_EQ(Sent()[0].params, std::vector<std::string>{"sub_app_id=mainapp"});
    EXPECT_FLOAT_EQ(reports.progress.back(), 1.0f);
    EXPECT_TRUE(log_.Contains("OnComplete mainapp"));

    EXPECT_EQ(Update("mainapp"), "noupdate");
    EXPECT_EQ(SentNames().size(), 2u);
}

TEST_F(UpdateCheckTest, OnlyChangedFilesAreFetchedLastLineFirst) {
    MainApp();
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    Source("mainapp/bundles/comm.bndl", PatternBytes(70000, 9));
    Source("mainapp/raw/icon.png", PatternBytes(600, 9));
    Describe(13, {"room1:3"});
    Publish();
    const auto before = site.server().Requests().size();
    EXPECT_EQ(Update("mainapp", 13), "complete mainapp");
    const auto fetched = Fetched();
    EXPECT_EQ(std::vector<std::string>(fetched.end() - 2, fetched.end()),
              (std::vector<std::string>{"/android/production/13/mainappraw/icon.png",
                                        "/android/production/13/mainapp/comm.bndl"}));
    EXPECT_EQ(site.server().Requests().size() - before, 2u + 2u); // check, version file, two files
    EXPECT_EQ(Data("mainapp/comm.bndl"), PatternBytes(70000, 9));
    EXPECT_EQ(Data("mainapp.txt"), testing_support::ReadFile(ServerDir(13) / "mainapp.txt") + "\n");
}

TEST_F(UpdateCheckTest, ADebugAndroidBuildChecksAndFetchesBelowTheTestRoot) {
    Configure({{"DebugMode", true}, {"wrapVersion", 7}});
    UseChannel("test");
    MainApp(7);
    EXPECT_EQ(Update("mainapp", -1), "complete mainapp");
    const auto requests = site.server().Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/android/test/7/mainapp.txt");
    EXPECT_EQ(requests[0].query, "");
    EXPECT_EQ(requests[1].path, "/android/test/7/mainapp.txt");
    EXPECT_TRUE(requests[1].query.starts_with("ran=")) << requests[1].query;
    EXPECT_EQ(requests[1].query.size(), 4u + 14u);
}

} // namespace
