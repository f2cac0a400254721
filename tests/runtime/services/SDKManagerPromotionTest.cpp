/*
 * Checks how house-ad files and more-games icons are queued, downloaded and attached to their
 * entries. QueueOf fills the lists by hand and looks only at the order of the queue, while the
 * download tests serve a configuration and files, call InitAndApply and run frames until the log,
 * the request count or downloadNum shows the step they wait for. What lies on disk and which apps
 * the host reports as installed decide what is queued, so a test arranges both before the queue is
 * built. The last tests cover the reasons a queue stalls or retries, and the loading of sprites.
 */
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "tests/common/MediaFixtures.h"
#include "tests/runtime/services/ConfigBuilder.h"

using namespace services_test;
using resident::DownloadType;
using resident::MoregameStruct;
using resident::VitialStruct;

namespace {

class SDKManagerPromotionTest : public PhoneTest {
protected:
    std::string Sdk() const { return (dataDir() / "sdk").generic_string(); }
    double Now() { return eng().GetTime().time; }

    // Puts a promotion file where the services keep it, as if an earlier run had downloaded it.
    void OnDisk(const std::string& folder, const std::string& name) {
        testing_support::WriteFile(dataDir() / "sdk" / folder / name, "x");
    }
    // Serves the house-ad files and icons of the entries (images are real PNGs).
    void ServeFiles(const std::vector<std::string>& ads, const std::vector<std::string>& icons = {}) {
        // One small image serves for all files. It has to be a real PNG because icons are decoded
        // into sprites; the videos can be plain text because the tests only compare their bytes.
        auto png = testing_support::MakePng(4, 2, [](int, int) { return engine::Color32{255, 0, 0, 255}; });
        const std::string image(png.begin(), png.end());
        for (auto& a : ads) {
            site_.Put("/vitial/" + a + ".png", image);
            site_.Put("/vitial/" + a + ".mp4", "video of " + a);
        }
        // Icon files carry a moregame_ prefix on the server, so callers pass the bare name.
        for (auto& i : icons)
            site_.Put("/moregame/moregame_" + i + ".png", image);
    }
    // The queue a configuration gives, as "<folder>/<file>" of each download.
    std::vector<std::string> QueueOf(const std::vector<Json>& ads, const std::vector<Json>& games) {
        // Builds the queue directly, without a download or a configuration. The folder must be set
        // first, because the files on disk are looked up there, and the lists replace any earlier
        // ones. Only the fields copied here are filled; the rest keep their defaults.
        auto& s = sdk();
        s.fileDir = Sdk();
        s.moregameList.emplace();
        for (auto& g : games) {
            MoregameStruct m;
            m.icon_name = g["icon_name"];
            m.icon = g["icon"];
            m.store_id = g["store_id"];
            m.deeplink = g["deeplink"];
            s.moregameList->push_back(m);
        }
        s.vitialList.emplace();
        for (auto& a : ads) {
            VitialStruct v;
            v.image_download_url = a["image_download_url"];
            v.video_download_url = a["video_download_url"];
            v.store_id = a["store_id"];
            v.deeplink = a["deeplink"];
            s.vitialList->push_back(v);
        }
        s.AddMoregameIconAndVitial();
        std::vector<std::string> queue;
        // Keeps just the last folder and the file name of each path, so the expected lists do not
        // depend on the data directory.
        for (auto& d : s.DownloadList)
            queue.push_back(std::filesystem::path(d.path).parent_path().filename().string() + "/" +
                            std::filesystem::path(d.path).filename().string());
        return queue;
    }
};

TEST_F(SDKManagerPromotionTest, IconsQueueBehindTheFirstTwoHouseAdsThatNeedFiles) {
    OnDisk("vitial", "b.png");
    // a lacks both files and is followed by the first icon, m1. b lacks only its video, as its
    // image is on disk, and is followed by m2 and m3. c comes last, with no icon left to place.
    const auto queue = QueueOf({Vitial(Base(), "a"), Vitial(Base(), "b"), Vitial(Base(), "c")},
                               {Moregame(Base(), "m1"), Moregame(Base(), "m2"), Moregame(Base(), "m3")});
    EXPECT_EQ(queue, (std::vector<std::string>{"vitial/a.mp4", "vitial/a.png", "moregame/moregame_m1.png",
                                               "vitial/b.mp4", "moregame/moregame_m2.png", "moregame/moregame_m3.png",
                                               "vitial/c.mp4", "vitial/c.png"}));
    // Building the queue also records in each entry which files are already there.
    EXPECT_TRUE((*sdk().vitialList)[1].image_exist);
    EXPECT_FALSE((*sdk().vitialList)[1].video_exist);
    EXPECT_EQ((*sdk().vitialList)[2].video_name, "c.mp4");
}

TEST_F(SDKManagerPromotionTest, EntriesSharingAVideoQueueOneDownload) {
    Json a = Vitial(Base(), "a"), b = Vitial(Base(), "b");
    b["video_download_url"] = a["video_download_url"];
    // The video is queued once, for a; b adds only its own image.
    EXPECT_EQ(QueueOf({a, b}, {}), (std::vector<std::string>{"vitial/a.mp4", "vitial/a.png", "vitial/b.png"}));
}

// Icons are placed behind house ads that need files. With none needing any, there is no place for
// them, so the missing m1 is left out and the queue stays empty.
TEST_F(SDKManagerPromotionTest, WithEveryHouseAdFileOnDiskMissingIconsWaitForAnotherRun) {
    for (auto name : {"a.png", "a.mp4"})
        OnDisk("vitial", name);
    ServeFiles({}, {"m2"});
    // Copies the served PNG into the services' folder, since an icon found on disk is decoded at
    // once and needs real image data.
    testing_support::WriteFile(dataDir() / "sdk" / "moregame" / "moregame_m2.png",
                               testing_support::ReadFile(site_.root() / "moregame" / "moregame_m2.png"));
    // Set before Prepare, as Init reads the installed apps from the host afterwards.
    hostSettings_.installedPackages = {"com.nwt.m3"};
    Prepare();
    sdk().Init(); // fills the installed-app list
    Json bad = Moregame(Base(), "m4");
    // This name would lead out of the icon folder; the entry is refused with a log line.
    bad["icon_name"] = "../../escape.png";
    const auto queue =
        QueueOf({Vitial(Base(), "a")}, {Moregame(Base(), "m1"), Moregame(Base(), "m2"), Moregame(Base(), "m3"), bad});
    EXPECT_TRUE(queue.empty());
    auto& games = *sdk().moregameList;
    EXPECT_FALSE(games[0].sprite); // missing: not queued either
    ASSERT_TRUE(games[1].sprite);  // on disk: loaded
    EXPECT_EQ(games[1].sprite->rect(), (engine::Rect{0, 0, 4, 2}));
    EXPECT_FALSE(games[1].sprite->texture()->isReadable());
    EXPECT_TRUE(games[2].isInstall);
    EXPECT_TRUE(log_.Contains("IsAppInstall com.nwt.m3"));
    EXPECT_TRUE(log_.Contains("SDKManage icon name refused: \"../../escape.png\""));
    EXPECT_TRUE((*sdk().vitialList)[0].image_exist && (*sdk().vitialList)[0].video_exist);
}

TEST_F(SDKManagerPromotionTest, OnIOSAnAppCountsAsInstalledByItsDeepLink) {
    // m1 and a by their links; m2 and b only by their package names, which iOS cannot see.
    hostSettings_.installedPackages = {"nwtm1://", "com.nwt.m2", "nwta://", "com.nwt.b"};
    RestartWith({.platform = engine::Platform::IOS, .identifier = kId, .version = kVersion});
    Prepare();
    const auto queue =
        QueueOf({Vitial(Base(), "a"), Vitial(Base(), "b")}, {Moregame(Base(), "m1"), Moregame(Base(), "m2")});
    EXPECT_TRUE((*sdk().moregameList)[0].isInstall);
    EXPECT_FALSE((*sdk().moregameList)[1].isInstall);
    EXPECT_TRUE((*sdk().vitialList)[0].isInstall);
    EXPECT_FALSE((*sdk().vitialList)[1].isInstall);
    // a and m1 count as installed, so nothing is queued for them. b becomes the first house ad
    // that needs files, and m2 goes behind it.
    EXPECT_EQ(queue, (std::vector<std::string>{"vitial/b.mp4", "vitial/b.png", "moregame/moregame_m2.png"}));
    EXPECT_TRUE(log_.Contains("IsAppInstall com.nwt.m1"));
    EXPECT_TRUE(log_.Contains("IsAppInstall com.nwt.a"));
}

TEST_F(SDKManagerPromotionTest, DownloadsFillInTheEntriesAndReportEachHouseAdFile) {
    Json a = Vitial(Base(), "intro", 2), b = Vitial(Base(), "other", 1);
    b["video_download_url"] = a["video_download_url"];
    ServeFiles({"intro", "other"}, {"puzzle"});
    Serve(Config({a, b}, {Moregame(Base(), "puzzle")}));
    InitAndApply();
    ASSERT_TRUE(RunPaced(eng(), [&] { return log_.Contains("SDKManage Download finish"); }));
    auto& ads = *sdk().vitialList;
    EXPECT_TRUE(ads[0].video_exist && ads[0].image_exist);
    EXPECT_TRUE(ads[1].video_exist && ads[1].image_exist); // the shared video counts for both entries
    // Four files came down, but the count is 2: it covers house-ad images, not the video or the
    // icon.
    EXPECT_EQ(sdk().downloadNum, 2);
    EXPECT_EQ(testing_support::ReadFile(dataDir() / "sdk" / "vitial" / "intro.mp4"), "video of intro");
    ASSERT_TRUE((*sdk().moregameList)[0].sprite);
    std::vector<SentEvent> downloads;
    // Keeps only the download events, as start-up sends others in between.
    for (auto& e : Sent())
        if (e.name.find("download") != std::string::npos)
            downloads.push_back(e);
    const std::string id = "ads_id=" + sdk().zeph_ads_id;
    // The shared video is reported once, under the first entry that needs it, and the icon is not
    // reported at all. Each name joins the entry's name and rank: intro with rank 2 gives
    // intro-rank2.
    EXPECT_EQ(downloads, (std::vector<SentEvent>{
                             {"zeph_vitial_video_download_start", {id, "name=intro-rank2"}},
                             {"zeph_vitial_video_download_success", {id, "name=intro-rank2"}},
                             {"zeph_vitial_image_download_start", {id, "name=intro-rank2"}},
                             {"zeph_vitial_image_download_success", {id, "name=intro-rank2"}},
                             {"zeph_vitial_image_download_start", {id, "name=other-rank1"}},
                             {"zeph_vitial_image_download_success", {id, "name=other-rank1"}},
                         }));
    EXPECT_TRUE(log_.Contains("SDKManage Download success:" + Sdk() + "/moregame/moregame_puzzle.png"));
}

TEST_F(SDKManagerPromotionTest, WhileTheLaunchUpdateRunsTheQueueHoldsAfterThreeImages) {
    std::vector<Json> ads;
    std::vector<std::string> names = {"a", "b", "c", "d"};
    for (auto& n : names) {
        ads.push_back(Vitial(Base(), n));
        // With the videos on disk, only the four images and the one icon need downloading, so
        // downloadNum moves once per house ad.
        OnDisk("vitial", n + ".mp4");
    }
    ServeFiles(names, {"m"});
    Serve(Config(ads, {Moregame(Base(), "m")}));
    // Has to be false before the downloads start, or the queue would run through without holding.
    sdk().canDownloadZeph = false;
    InitAndApply();
    ASSERT_TRUE(RunPaced(eng(), [&] { return sdk().downloadNum == 3; }));
    const double held = Now();
    // Lets 8 s pass; the result is not needed, as the check that follows is that nothing more was
    // downloaded.
    RunPaced(eng(), [&] { return Now() > held + 8; });
    EXPECT_EQ(sdk().downloadNum, 3);
    // Only the fourth image is left, waiting for the launch update to end.
    ASSERT_EQ(sdk().DownloadList.size(), 1u);
    EXPECT_EQ(sdk().DownloadList[0].url, Base() + "/vitial/d.png");
    EXPECT_FALSE(std::filesystem::exists(dataDir() / "sdk" / "vitial" / "d.png"));

    sdk().canDownloadZeph = true;
    const double released = Now();
    ASSERT_TRUE(RunPaced(eng(), [&] { return sdk().downloadNum == 4; }));
    // The queue must take up the flag soon after it is set.
    EXPECT_LT(Now() - released, 3);
}

TEST_F(SDKManagerPromotionTest, LittleFreeSpaceStopsTheDownloadsForTheRun) {
    // Set before Prepare, so the host reports the low space from the start.
    hostSettings_.freeDiskSpace = 50;
    Prepare();
    ServeFiles({"a", "b"});
    Serve(Config({Vitial(Base(), "a"), Vitial(Base(), "b")}));
    InitAndApply();
    ASSERT_TRUE(RunPaced(eng(), [&] { return log_.Contains("SDKManage Download success:"); }));
    const double first = Now();
    // Half a minute is given for a second file to arrive. Of the four queued files one was stored,
    // so three must still be waiting, and the finish line is not logged while they do.
    RunPaced(eng(), [&] { return Now() > first + 30; });
    EXPECT_EQ(LinesWith("SDKManage Download success:"), 1u);
    EXPECT_EQ(sdk().DownloadList.size(), 3u);
    EXPECT_FALSE(log_.Contains("SDKManage Download finish"));
}

TEST_F(SDKManagerPromotionTest, FailedFilesGoToTheBackAndAreTriedAgainAfterATenthThenEveryMinute) {
    // Both videos are on disk, which leaves just a.png and b.png in the queue.
    OnDisk("vitial", "a.mp4");
    OnDisk("vitial", "b.mp4");
    ServeFiles({"b"}); // a.png is missing on the server
    Serve(Config({Vitial(Base(), "a"), Vitial(Base(), "b")}));
    InitAndApply();
    // The missing file is asked for three times before it goes behind b.png, which then gets its
    // turn.
    ASSERT_TRUE(RunPaced(eng(), [&] { return RequestsFor("/vitial/a.png") == 3; }));
    ASSERT_TRUE(RunPaced(eng(), [&] { return sdk().downloadNum == 1; })); // b.png went ahead
    ASSERT_TRUE(RunPaced(eng(), [&] { return RequestsFor("/vitial/a.png") == 4; }));
    // Start of the measured interval: the fifth request must come 60 s after the fourth, with up
    // to 3 s for frames and the request.
    const double fourth = Now();
    ASSERT_TRUE(RunPaced(
        eng(), [&] { return RequestsFor("/vitial/a.png") == 5; }, 60));
    EXPECT_GE(Now() - fourth, 60 - 1e-6);
    EXPECT_LT(Now() - fourth, 63);
    ASSERT_TRUE(RunPaced(
        eng(), [&] { return RequestsFor("/vitial/a.png") == 6; }, 60));
    EXPECT_TRUE(log_.Contains("SDKManage Download fail:" + Base() + "/vitial/a.png"));
    // A file that keeps failing is never dropped from the queue, and its entry stays marked as
    // missing.
    ASSERT_EQ(sdk().DownloadList.size(), 1u);
    EXPECT_FALSE((*sdk().vitialList)[0].image_exist);
}

TEST_F(SDKManagerPromotionTest, LoadSpriteCoversTheWholeImage) {
    const auto path = dataDir() / "icon.png";
    testing_support::WriteBytes(path, testing_support::MakePng(6, 3, [](int, int) { return engine::Color32{}; }));
    // With false the texture keeps its pixels readable. An image of 6 by 3 gives a sprite of the
    // same size with its pivot in the middle.
    auto readable = resident::SDKManager::LoadSprite(path.string(), false);
    ASSERT_TRUE(readable);
    EXPECT_EQ(readable->rect(), (engine::Rect{0, 0, 6, 3}));
    EXPECT_EQ(readable->pivot(), (engine::Vector2{0.5f, 0.5f}));
    EXPECT_TRUE(readable->texture()->isReadable());
    // A missing file and a file that cannot be decoded both give an empty result, so callers have
    // to test the sprite before using it.
    EXPECT_FALSE(resident::SDKManager::LoadSprite((dataDir() / "none.png").string(), true));
    testing_support::WriteFile(dataDir() / "broken.png", "not an image");
    EXPECT_FALSE(resident::SDKManager::LoadSprite((dataDir() / "broken.png").string(), true));
}

} // namespace
