/*
 * Drives the controller's background downloads against a local content server and compares three
 * records afterwards: the reports in order, the paths the server was asked for, and the files and
 * preferences left on the device. The fixture publishes three sub-apps before a test body runs; a
 * test then queues a list with BackDownloadSonApp and turns engine frames until an end report
 * shows up. Server faults have to be set before the list is queued, so that they meet the first
 * request. The last two tests let a foreground request meet a background job that is still running
 * or was cancelled.
 */
#include "engine/io/Prefs.h"
#include "tests/runtime/hotupdate/HotUpdateFixture.h"

using namespace hotupdate_test;
using testing_support::PatternBytes;

namespace {

class BackgroundDownloadTest : public HotUpdateTest {
protected:
    BackgroundDownloadTest() {
        // These versions have to agree with List(): room2 is published under version 4 and the
        // others under 3, and the request paths checked below contain those numbers.
        Describe(12, {"room1:3", "room2:4", "room3:3"});
        // The loop variable is a std::string, not a literal, so that app + "/bundles/"
        // concatenates. Each sub-app gets bundle, raw and bytes content, so all three kinds of
        // pack can be asked for.
        for (const std::string app : {"room1", "room2", "room3"}) {
            Source(app + "/bundles/" + app, app + " manifest");
            Source(app + "/bundles/" + app + "_bg.bndl", PatternBytes(30000, 7));
            Source(app + "/raw/voice.ogg", PatternBytes(3000, 8));
            Source(app + "/bytes/" + app + ".dll.bytes", PatternBytes(2000, 9));
        }
        Publish();
    }
    std::vector<H::SubAppConfig> List(std::initializer_list<const char*> names) {
        std::vector<H::SubAppConfig> list;
        // Converting to std::string makes the comparison with "room2" compare text instead of
        // pointers. List({"room1", "room2"}) yields room1 at 3 and room2 at 4.
        for (const std::string name : names)
            list.emplace_back(name, name == "room2" ? 4 : 3);
        return list;
    }
    // Returns true on a failure as well as on success, so that a broken run stops at once instead
    // of using up the 30 seconds; callers must check the reports to learn which it was.
    bool RunUntilBackEnded(const std::string& last) {
        return testing_support::RunUntilReal(
            eng(),
            [&] {
                return reports.Has("back complete " + last) ||
                       std::any_of(reports.all.begin(), reports.all.end(),
                                   [](auto& r) { return r.starts_with("back fail"); });
            },
            30);
    }
};

TEST_F(BackgroundDownloadTest, EachPackReportsItsShareOfTheSubApp) {
    struct Case {
        int flags;
        std::vector<float> ends; // where each pack's range ends, then 1
        std::vector<std::string> packs;
    };
    // The packs come in the order bytes, bundles, raw, however the flags are combined. With all
    // three, room1bytes.zip covers 0 to 0.1, room1.zip runs to 0.5 and room1raw.zip to 0.9, and
    // the closing 1 follows; with bundles alone the single pack already ends at 1.
    for (const auto& c : {Case{H::ABFile, {1.0f, 1.0f}, {"room1.zip"}},
                          Case{H::ABFile | H::RawFile, {0.7f, 1.0f, 1.0f}, {"room1.zip", "room1raw.zip"}},
                          Case{H::BytesFile | H::ABFile | H::RawFile,
                               {0.1f, 0.5f, 0.9f, 1.0f},
                               {"room1bytes.zip", "room1.zip", "room1raw.zip"}}}) {
        // Removing room1.txt along with the content makes the sub-app count as not installed, so
        // the next set of flags downloads again.
        for (auto installed : {"ab", "rawdir", "bytes", "room1.txt"})
            fs::remove_all(dataDir() / installed);
        reports = {};
        // The server's request log grows over all rounds; its length now marks where this round's
        // requests begin.
        const auto before = Asked().size();
        Hot()->BackDownloadSonApp(List({"room1"}), c.flags, "ab", "rawdir");
        ASSERT_TRUE(RunUntilBackEnded("room1")) << c.flags;
        EXPECT_EQ(reports.all.back(), "back complete room1");
        // The progress never goes back and stops at each range's end.
        const auto& p = reports.backProgress;
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << c.flags;
        // std::find compares floats exactly, so each range end has to be reported as that very
        // value and not merely approached.
        for (float end : c.ends)
            EXPECT_NE(std::find(p.begin(), p.end(), end), p.end()) << c.flags << " " << end;
        EXPECT_LE(p.back(), 1.0f);
        std::vector<std::string> packs;
        const auto asked = Asked();
        for (auto it = asked.begin() + static_cast<std::ptrdiff_t>(before); it != asked.end(); ++it)
            if (it->ends_with(".zip"))
                packs.push_back(it->substr(it->rfind('/') + 1));
        EXPECT_EQ(packs, c.packs) << c.flags;
        EXPECT_EQ(Data("ab/room1/room1"), "room1 manifest") << c.flags;
        EXPECT_TRUE(HasData("room1.txt"));
        EXPECT_FALSE(HasData("room1.zip")) << c.flags;
        EXPECT_EQ(engine::Prefs::GetInt("install_app_room1"), 3);
        EXPECT_EQ(Hot()->getNowDownloadingApp(), "");
    }
    // Checked after the loop because only the last set of flags asks for all packs. The raw pack
    // lands under the folder passed in, the bytes pack under the fixed bytes folder.
    EXPECT_TRUE(HasData("rawdir/room1raw/voice.ogg"));
    EXPECT_TRUE(HasData("bytes/room1.dll.bytes"));
    const auto sent = Sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().name, "download_completed");
    EXPECT_EQ(sent.back().params, (std::vector<std::string>{"sub_app_id=room1", "pre_cache=yes",
                                                            "download_from=" + site.Url("/"), "download_time=0"}));
}

TEST_F(BackgroundDownloadTest, TheSameListAgainChangesNothing) {
    Hot()->BackDownloadSonApp(List({"room1", "room2"}), H::ABFile, "", "");
    // One frame lets the first list get going, so the second call meets a running job. Its wider
    // flags must not add room1bytes.zip, nor may either bundle pack be fetched twice.
    eng().RunFrame();
    Hot()->BackDownloadSonApp(List({"room1", "room2"}), H::BytesFile | H::ABFile | H::RawFile, "", "");
    ASSERT_TRUE(RunUntilBackEnded("room2"));
    EXPECT_EQ(AskedFor("/android/production/3/room1bytes.zip"), 0u);
    EXPECT_EQ(AskedFor("/android/production/3/room1.zip"), 1u);
    EXPECT_EQ(AskedFor("/android/production/4/room2.zip"), 1u);
}

TEST_F(BackgroundDownloadTest, AFailedSubAppEndsTheList) {
    site.server().SetFault("/android/production/4/room2.zip", {.status = 404});
    Hot()->BackDownloadSonApp(List({"room1", "room2", "room3"}), H::ABFile, "", "");
    // The wait ends at "back fail room2", since any background failure satisfies it; the extra
    // frames then give a wrongly continued list time to ask for room3.
    ASSERT_TRUE(RunUntilBackEnded("room3"));
    eng().RunFrames(30);
    EXPECT_TRUE(reports.Has("back complete room1"));
    EXPECT_EQ(reports.Count("back fail room2"), 1u);
    EXPECT_FALSE(reports.Has("back complete room3"));
    EXPECT_EQ(AskedFor("/android/production/3/room3.zip"), 0u);
    EXPECT_EQ(engine::Prefs::GetInt("install_app_room1"), 3);
    // HasKey is stricter than reading the value: a failed sub-app must leave no entry, not even
    // one holding 0.
    EXPECT_FALSE(engine::Prefs::HasKey("install_app_room2"));
    EXPECT_EQ(Hot()->getNowDownloadingApp(), "");
}

TEST_F(BackgroundDownloadTest, AForegroundRequestTakesOverTheSubAppTheBackgroundIsFetching) {
    // Slowing the pack down keeps it in flight while the foreground request arrives.
    site.server().SetFault("/android/production/3/room1.zip", {.bytesPerSecond = 200000});
    H* hot = Hot();
    hot->BackDownloadSonApp(List({"room1"}), H::ABFile, "", "");
    eng().RunFrames(3);
    ASSERT_EQ(hot->getNowDownloadingApp(), "room1");
    hot->DownloadSonApp("room1", 3);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(reports.all.back(), "complete room1");
    EXPECT_FLOAT_EQ(reports.progress.back(), 1.0f);
    // A single request proves that the foreground call joined the running transfer. A second
    // download would also end in "complete room1", so the report alone would not show the
    // difference.
    EXPECT_EQ(AskedFor("/android/production/3/room1.zip"), 1u);
    EXPECT_EQ(Data("room1/room1"), "room1 manifest");
}

// Mend: a cancel stops the background routines but keeps the job's record; a foreground request for that
// sub-app then starts afresh instead of waiting on a job that will never report.
TEST_F(BackgroundDownloadTest, AStoppedBackgroundJobIsNotTakenOver) {
    site.server().SetFault("/android/production/3/room1.zip", {.bytesPerSecond = 100000});
    H* hot = Hot();
    hot->BackDownloadSonApp(List({"room1"}), H::ABFile, "", "");
    eng().RunFrames(3);
    hot->CancelDownload();
    // The job's record still names room1 although its routines are stopped; this is the state in
    // which the next call could wait for ever.
    EXPECT_EQ(hot->getNowDownloadingApp(), "room1");
    site.server().ClearFaults();
    hot->DownloadSonApp("room1", 3);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(reports.all.back(), "complete room1");
    EXPECT_EQ(hot->getNowDownloadingApp(), "");
}

} // namespace
