/*
 * Installs apps from zip packs, fetched from the test server or shipped inside the package, and
 * checks the files, prefs, reports, events and requests that result. The constructor publishes one
 * set of content; a test then alters the server, the package or the device, starts a job on the
 * controller and runs frames until a report or callback arrives. InitGame and InitSubApp extract
 * the built-in packs, while DownloadSonApp fetches one. The controller keeps the app and version
 * of its last job, and single-file downloads and unpacking use them, so the order of calls within
 * a test matters.
 */
#include "engine/io/Prefs.h"
#include "runtime/hotupdate/VersionFile.h"
#include "tests/runtime/hotupdate/HotUpdateFixture.h"
#include "tests/runtime/hotupdate/ZipMaker.h"

#include <set>

using namespace hotupdate_test;
using testing_support::PatternBytes;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

// GoogleTest builds a new fixture for each test, so damage done to the site or the device in one
// does not reach the next.
class PackInstallTest : public HotUpdateTest {
protected:
    // room1 and room3 are marked local and are the sub-apps the built-in tests extract from the
    // package; level2, at version 5, is the one the tests download. Each PatternBytes call has a
    // seed of its own, so a file holding another's content would fail its comparison.
    PackInstallTest() {
        Describe(12, {"room1:3:local", "level2:5", "room3:3:local"});
        Source("mainapp/bundles/mainapp", "manifest");
        Source("mainapp/bundles/comm.bndl", PatternBytes(70000, 1));
        Source("mainapp/raw/icon.png", PatternBytes(500, 3));
        Source("mainapp/bytes/HotLogic.dll.bytes", PatternBytes(4000, 4));
        Source("room1/bundles/room1", "room1 manifest");
        Source("room1/bundles/room1_bg.bndl", PatternBytes(9000, 5));
        Source("level2/bundles/level2", "level2 manifest");
        Source("level2/bundles/level2_bg.bndl", PatternBytes(200000, 6));
        Source("room3/bundles/room3", "room3 manifest");
        Publish();
    }
    std::string LevelPack() const { return "/android/production/5/level2.zip"; }
    // Returns the last report only, or an empty string if there was none. A test that cares about
    // repeats, such as a failure reported twice, has to count in reports itself. The reset comes
    // first because the wait and the result both read the reports.
    std::string DownloadSonApp(const std::string& app, int version) {
        reports = {};
        Hot()->DownloadSonApp(app, version);
        EXPECT_TRUE(RunUntilEnded()) << app;
        return reports.all.empty() ? "" : reports.all.back();
    }
    // Tests compare this count before and after a launch: if it has not moved, nothing was copied
    // out of the package again.
    std::size_t CopyLines() const {
        std::size_t n = 0;
        for (const auto& line : log_.lines())
            n += line.message.starts_with("CopyFile: ");
        return n;
    }
};

TEST_F(PackInstallTest, ASubAppIsInstalledFromItsWholePack) {
    EXPECT_EQ(DownloadSonApp("level2", 5), "complete level2");
    EXPECT_TRUE(Holds("level2/level2_bg.bndl", PatternBytes(200000, 6)));
    EXPECT_EQ(Data("level2.txt"), ReadFile(ServerDir(5) / "level2.txt"));
    // The pack is only a means of delivery, and once unpacked it must not go on taking up space
    // beside the files.
    EXPECT_FALSE(HasData("level2.zip"));
    EXPECT_TRUE(Hot()->IsAppIsInstalled("level2"));
    EXPECT_FLOAT_EQ(reports.progress.back(), 1.0f);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].name, "download_start");
    EXPECT_EQ(sent[0].params,
              (std::vector<std::string>{"sub_app_id=room2", "download_from=" + site.Url("/"), "pre_cache=no"}));
    EXPECT_EQ(sent[1].name, "download_completed");
    EXPECT_EQ(sent[1].params.back(), "download_time=0");
    // The built-in extraction records a version under such a key, 3 for room3 in a later test.
    // This download leaves none; the version file alone marks level2 as installed.
    EXPECT_FALSE(engine::Prefs::HasKey("install_app_level2"));
}

TEST_F(PackInstallTest, APackAlreadyOnTheDeviceIsNotFetchedAgain) {
    // An exact copy of the served pack, so its digest agrees with the metadata. The metadata is
    // still fetched once, since it is what the copy is checked against.
    fs::copy_file(ServerDir(5) / "level2.zip", dataDir() / "level2.zip");
    EXPECT_EQ(DownloadSonApp("level2", 5), "complete level2");
    EXPECT_EQ(AskedFor(LevelPack()), 0u);
    EXPECT_EQ(AskedFor(LevelPack() + ".txt"), 1u);
    // An exact float comparison, which works only because the progress reported for a pack already
    // present is this very value.
    EXPECT_TRUE(std::find(reports.progress.begin(), reports.progress.end(), 0.7f) != reports.progress.end());
    EXPECT_TRUE(Holds("level2/level2_bg.bndl", PatternBytes(200000, 6)));
}

TEST_F(PackInstallTest, MalformedPackMetadataIsIgnored) {
    // An md5 in hexadecimal has 32 characters, so this cuts the digest off the front of the
    // metadata and leaves the rest behind.
    const std::string md5 = ReadFile(ServerDir(5) / "level2.zip.txt").substr(0, 32);
    // One field too many, no size, nothing at all, and a size that is not a number. The digest,
    // where there is one, is right, so the form alone makes the metadata unusable.
    for (const std::string& meta : std::vector<std::string>{md5 + "|12|3", md5, "", md5 + "|many"}) {
        // The correct pack is put down anew for each case because an install removes it. With good
        // metadata it would be used as it is; the one extra request below shows that without it
        // the pack is fetched again.
        fs::copy_file(ServerDir(5) / "level2.zip", dataDir() / "level2.zip", fs::copy_options::overwrite_existing);
        WriteFile(ServerDir(5) / "level2.zip.txt", meta);
        const auto before = AskedFor(LevelPack());
        EXPECT_EQ(DownloadSonApp("level2", 5), "complete level2") << meta;
        EXPECT_EQ(AskedFor(LevelPack()), before + 1) << meta;
    }
}

TEST_F(PackInstallTest, APackThatFailsToDownloadReportsTheFailureTwice) {
    // Breaks the connection partway through the pack, so the failure belongs to the transfer and
    // not to the unpacking.
    site.server().SetFault(LevelPack(), {.resetAfter = 1000});
    EXPECT_EQ(DownloadSonApp("level2", 5), "fail level2");
    // Two reports but a single download_fail event: the reports and the events have to be counted
    // apart.
    EXPECT_EQ(reports.Count("fail level2"), 2u);
    EXPECT_EQ(SentNames(), (std::vector<std::string>{"download_start", "download_fail"}));
    EXPECT_FALSE(HasData("level2.zip"));
    EXPECT_FALSE(HasData("level2.txt"));
}

// Mend: a pack that does not unpack leaves the app uninstalled instead of recording it as installed.
TEST_F(PackInstallTest, APackThatDoesNotUnpackFailsTheInstall) {
    fs::remove_all(site.root() / "objects"); // served by its path: the store would answer with the real pack
    WriteFile(ServerDir(5) / "level2.zip", "not a zip archive");
    EXPECT_EQ(DownloadSonApp("level2", 5), "fail level2");
    // Here the transfer succeeds and the unpacking fails, which is reported once, unlike the
    // broken transfer in the test before.
    EXPECT_EQ(reports.Count("fail level2"), 1u);
    EXPECT_EQ(SentNames().back(), "download_fail");
    EXPECT_FALSE(HasData("level2.txt"));
    EXPECT_FALSE(HasData("level2.zip"));
    EXPECT_FALSE(Hot()->IsAppIsInstalled("level2"));
}

TEST_F(PackInstallTest, DeleteAppLowerCasesTheNameWhileTheInstalledTestDoesNot) {
    // Holds room1 and Room1 side by side, which needs a file system that tells case apart. The
    // lower-case set also has the zip and raw forms, since a delete must take all of those.
    for (auto file :
         {"room1.txt", "room1.zip", "room1raw.zip", "room1/a.bndl", "room1raw/a.png", "Room1.txt", "Room1/a.bndl"})
        WriteFile(dataDir() / file, "x");
    EXPECT_TRUE(Hot()->IsAppIsInstalled("Room1"));
    Hot()->DeleteApp("Room1");
    for (auto gone : {"room1.txt", "room1.zip", "room1raw.zip", "room1", "room1raw"})
        EXPECT_FALSE(HasData(gone)) << gone;
    // The delete went to the lower-case files, so Room1.txt is still there, and the installed
    // test, which uses the name as given, still finds it.
    EXPECT_TRUE(Hot()->IsAppIsInstalled("Room1"));
    EXPECT_FALSE(Hot()->IsAppIsInstalled("room1"));
}

// Mend: app names from the game logic stay inside the data folder.
TEST_F(PackInstallTest, AppNamesThatLeaveTheDataFolderAreRefused) {
    const fs::path outside = dataDir().parent_path();
    // Joined to the data folder, "../victim" points at this file and at the folder of the same
    // name, so a delete that followed the name would remove them.
    WriteFile(outside / "victim.txt", "keep");
    WriteFile(outside / "victim/a.bndl", "keep");
    // Guards the empty name: an app's raw folder is its name followed by "raw", so an empty name
    // would give the folder "raw" itself.
    WriteFile(dataDir() / "raw/a.png", "keep");
    for (const std::string name : {"../victim", "", "/etc/victim", "room1/../../victim"})
        Hot()->DeleteApp(name);
    EXPECT_TRUE(fs::exists(outside / "victim.txt"));
    EXPECT_TRUE(fs::exists(outside / "victim/a.bndl"));
    EXPECT_TRUE(HasData("raw/a.png"));

    EXPECT_EQ(DownloadSonApp("../victim", 5), "fail ../victim");
    // The good name comes first, so if names were checked one by one, room1 would already be
    // downloading when "/abs" was reached. The empty current app and the absence of requests show
    // that the list is refused as a whole.
    Hot()->BackDownloadSonApp({{"room1", 3}, {"/abs", 3}}, H::ABFile, "", "");
    EXPECT_TRUE(reports.Has("back fail /abs"));
    EXPECT_EQ(Hot()->getNowDownloadingApp(), "");
    // Gives a job started by mistake time to send something. The count covers the whole test, the
    // refused DownloadSonApp included.
    eng().RunFrames(20);
    EXPECT_EQ(site.server().Requests().size(), 0u);
}

TEST_F(PackInstallTest, ASingleFileDownloadMovesTheFileIntoPlaceOnlyWhenComplete) {
    H* hot = Hot();
    int completed = 0, failed = 0;
    // A path without a slash has no first segment to split off. Nothing is requested and neither
    // callback runs, so a caller must not wait for one.
    hot->DownloadAFile(
        "room1", "nofolder", "files/x.bin", nullptr, [&] { ++completed; }, [&] { ++failed; }, false);
    eng().RunFrames(20);
    EXPECT_EQ(completed + failed, 0);
    EXPECT_EQ(site.server().Requests().size(), 0u);

    // The path passed on: the first segment, the base address, the rest (below the version root).
    const std::string base = site.Url("/").substr(std::string("http://").size());
    // For "a/b.bin" the request is "a", then the site's address, then "b.bin", so the file has to
    // be served from a folder named ahttp: with the host and port below it. Version 1 is the root
    // used before any job has set another.
    WriteFile(site.root() / ("android/production/1/ahttp:/" + base + "b.bin"), "fetched");
    hot->DownloadAFile(
        "room1", "a/b.bin", "files/b.bin", nullptr, [&] { ++completed; }, [&] { ++failed; }, false);
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return completed + failed > 0; }));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Data("files/b.bin"), "fetched");
    // The bytes arrive under the name with an underscore and are renamed when complete, so nothing
    // may remain under that name.
    EXPECT_FALSE(HasData("files/b.bin_"));

    // Nothing is served for c.bin, so the download fails. The old file must come through it, which
    // it would not if the download wrote straight to the target.
    WriteFile(dataDir() / "files/c.bin", "old");
    hot->DownloadAFile(
        "room1", "a/c.bin", "files/c.bin", nullptr, [&] { ++completed; }, [&] { ++failed; }, false);
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return failed > 0; }));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Data("files/c.bin"), "old");
    EXPECT_FALSE(HasData("files/c.bin_"));
}

// A download started while another runs takes nothing from it: each finishes on its own. Only a transfer
// that was cut short (the background job's cancel disposes the transfer in flight) fails.
TEST_F(PackInstallTest, OverlappingStreamingDownloadsEachFinish) {
    H* hot = Hot();
    // Below the version root of the job in hand: 1 at first, 5 during level2's install.
    const auto served = [&](int version) {
        // The lambda takes the version because the same call asks under a different root once
        // level2's job has begun: b.bin and c.bin are looked for under 1, d.bin under 5.
        return "android/production/" + std::to_string(version) + "/ahttp:/" +
               site.Url("/").substr(std::string("http://").size());
    };
    for (const std::string name : {"b.bin", "c.bin"})
        WriteFile(site.root() / (served(1) + name), "fetched " + name);
    WriteFile(site.root() / (served(5) + "d.bin"), "fetched d.bin");
    site.server().SetFault("*/b.bin", {.delaySeconds = 0.3}); // still in flight when the next begins
    int completed = 0, failed = 0;
    for (const std::string name : {"b.bin", "c.bin"})
        hot->DownloadAFile(
            "room1", "a/" + name, "files/" + name, nullptr, [&] { ++completed; }, [&] { ++failed; }, false);
    // Waiting for the sum lets a failure end the wait as well, so the check below reports it at
    // once and not as a timeout. Later waits go on counting from here, to 3 and then 4.
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return completed + failed == 2; }));
    EXPECT_EQ(completed, 2);
    EXPECT_EQ(Data("files/b.bin"), "fetched b.bin");
    EXPECT_EQ(Data("files/c.bin"), "fetched c.bin");

    // A file fetched for the game while a sub-app's pack streams in.
    site.server().SetFault(LevelPack(), {.bytesPerSecond = 400000});
    reports = {};
    hot->DownloadSonApp("level2", 5);
    // Once the pack has been asked for, the controller is working at version 5 and the slow
    // transfer has begun. Starting d.bin earlier could send its request to another root.
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return AskedFor(LevelPack()) > 0; }));
    hot->DownloadAFile(
        "level2", "a/d.bin", "files/d.bin", nullptr, [&] { ++completed; }, [&] { ++failed; }, false);
    ASSERT_TRUE(RunUntilEnded());
    // The wait before this one ends with the sub-app's report, which says nothing about d.bin;
    // either may finish first.
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return completed + failed == 3; }));
    EXPECT_EQ(completed, 3);
    EXPECT_EQ(reports.Count("fail level2"), 0u);
    EXPECT_TRUE(reports.Has("complete level2"));
    EXPECT_TRUE(hot->IsAppIsInstalled("level2"));

    // The server stops after a few bytes, so the transfer cannot complete and only the cancel
    // below can end it.
    site.server().SetFault("*/d.bin", {.stallAfter = 3});
    hot->DownloadAFile(
        "level2", "a/d.bin", "files/e.bin", nullptr, [&] { ++completed; }, [&] { ++failed; }, false);
    // The second request for this address: d.bin was fetched once above. The cancel has to wait
    // for it, or there would be no transfer in flight to cut short.
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return AskedFor("/" + served(5) + "d.bin") == 2; }));
    hot->BackCancelDownload();
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return completed + failed == 4; }));
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(HasData("files/e.bin"));
    EXPECT_FALSE(HasData("files/e.bin_"));
}

// Awaits a routine of the controller; done is set once it has ended.
engine::Routine AwaitPackStep(engine::Routine routine, bool& done) {
    // The wrapper takes the routine by value and so keeps it alive until it ends. The flag is only
    // a reference: the caller's variable has to outlive the wrapper, which is why the tests wait
    // for it before they return.
    co_await std::move(routine);
    done = true;
}

// The pack steps as a caller names them: the metadata from the pack's own address, and an unpack of the pack
// of the app the controller works for.
TEST_F(PackInstallTest, PackMetadataComesFromThePacksAddressAndAnUnpackServesTheCurrentApp) {
    H* hot = Hot();
    bool done = false;
    hot->StartRoutine(AwaitPackStep(hot->CheckZipFileMeta(site.Url(LevelPack())), done));
    // Checked before any frame has run: starting the routine carries it as far as its first wait,
    // and by then the address must be set.
    EXPECT_EQ(hot->WebURL, site.Url(LevelPack() + ".txt"));
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return done; }));
    EXPECT_EQ(AskedFor(LevelPack() + ".txt"), 1u);
    EXPECT_EQ(AskedFor(LevelPack()), 0u);

    int failed = 0;
    // Run for its side effect: although the file is missing and the download fails, it leaves
    // room1 as the app the controller works for, and the unpacking below is judged against that
    // name.
    hot->DownloadAFile(
        "room1", "a/missing.bin", "files/missing.bin", nullptr, nullptr, [&] { ++failed; }, false);
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return failed == 1; }));
    const struct {
        const char* what;
        std::vector<testing_support::ZipEntry> entries;
        bool unpacks;
    } cases[] = {
        {"room1's own", {{"room1/"}, {"room1/room1", "manifest"}}, true},
        {"another app's", {{"level2/"}, {"level2/level2", "manifest"}}, false},
    };
    for (const auto& c : cases) {
        const fs::path pack = dataDir() / "pack.zip";
        testing_support::MakeZip(pack, c.entries);
        done = false;
        hot->StartRoutine(AwaitPackStep(hot->UnZip(pack.string(), dataDir().string()), done));
        ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return done; })) << c.what;
        // The second entry is the file; the first only names the folder. A successful UnZip leaves
        // the pack for its caller to remove, so the pack and the file share one expectation.
        EXPECT_EQ(HasData(c.entries[1].name), c.unpacks) << c.what;
        EXPECT_EQ(HasData("pack.zip"), c.unpacks) << c.what << ": a pack that does not unpack is deleted";
    }
}

TEST_F(PackInstallTest, TheFirstLaunchExtractsTheBuiltInPacksAndTheNextDoesNot) {
    Package();
    reports = {};
    Hot()->InitGame();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(reports.all, std::vector<std::string>{"complete mainapp"});
    EXPECT_TRUE(Holds("mainapp/comm.bndl", PatternBytes(70000, 1)));
    EXPECT_TRUE(Holds("bytes/HotLogic.dll.bytes", PatternBytes(4000, 4)));
    EXPECT_TRUE(Holds("mainappraw/icon.png", PatternBytes(500, 3)));
    EXPECT_EQ(Data("mainapp.txt"), ReadFile(packageDir() / "StreamingAssets/mainapp.txt"));
    for (auto pack : {"bytes.zip", "mainapp.zip", "mainappraw.zip"})
        EXPECT_FALSE(HasData(pack)) << pack;
    EXPECT_EQ(engine::Prefs::GetInt("MiniVersion"), 4);

    // The same build again: nothing is copied.
    engine::Prefs::Save();
    Relaunch();
    const auto copies = CopyLines();
    reports = {};
    Hot()->InitGame();
    // One frame is enough when there is nothing to unpack, so a repeated extraction would also
    // show as a late report.
    eng().RunFrame();
    EXPECT_EQ(reports.all, std::vector<std::string>{"complete mainapp"});
    EXPECT_EQ(CopyLines(), copies);

    // A build with a new resVersion extracts again, over what is there.
    WriteFile(dataDir() / "mainapp/comm.bndl", "changed by an update");
    // Both the file and its digest are made wrong, so the test can tell whether the new build
    // replaces the recorded list as well as the content.
    WriteFile(dataDir() / "mainapp.txt", "mainapp/comm.bndl|0123\n");
    Configure({{"resVersion", 5}});
    reports = {};
    Hot()->InitGame();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(Holds("mainapp/comm.bndl", PatternBytes(70000, 1)));
    EXPECT_EQ(Data("mainapp.txt"), ReadFile(packageDir() / "StreamingAssets/mainapp.txt"));
    EXPECT_EQ(engine::Prefs::GetInt("MiniVersion"), 5);
}

// A pack that does not unpack (a full disk, a damaged package): the files that did are installed with their
// digests, the next update fetches the failed pack's files once, and extraction is not repeated.
TEST_F(PackInstallTest, ABuiltInPackThatDoesNotUnpackCostsOneUpdateOfItsFilesOnly) {
    Package();
    const fs::path pack = packageDir() / "StreamingAssets/mainapp.zip";
    const std::string whole = ReadFile(pack);
    // A zip keeps its directory at the end, so the first half has none and cannot be opened as an
    // archive.
    WriteFile(pack, whole.substr(0, whole.size() / 2));
    // An entry left from before for a file of the failing pack. It must not survive, for the
    // recorded list should name only what was unpacked.
    WriteFile(dataDir() / "mainapp.txt", "mainapp/comm.bndl|0123456789abcdef0123456789abcdef\n");
    reports = {};
    Hot()->InitGame();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(reports.all, std::vector<std::string>{"complete mainapp"});
    EXPECT_TRUE(log_.Contains("HotUpdateAndDownload>>> built-in packs that did not unpack, whose files the next "
                              "update fetches: mainapp.zip"));
    EXPECT_TRUE(Holds("bytes/HotLogic.dll.bytes", PatternBytes(4000, 4))) << "the packs after it still unpack";
    const auto installed = resident::ReadInstalledList((dataDir() / "mainapp.txt").string());
    // The main app has four files. The two in the failed pack, mainapp/mainapp and
    // mainapp/comm.bndl, are left out of the list, and that absence is what makes the next update
    // fetch them.
    EXPECT_EQ(installed.size(), 2u);
    EXPECT_TRUE(installed.contains("bytes/HotLogic.dll.bytes"));
    EXPECT_TRUE(installed.contains("mainappraw/icon.png"));
    // The build counts as extracted although one pack failed; otherwise each launch would go
    // through the packs again.
    EXPECT_EQ(engine::Prefs::GetInt("MiniVersion"), 4);

    // The update fetches the two files of the pack that failed (in parallel: in any order), and nothing else.
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    std::set<std::string> fetched;
    for (const auto& path : Asked())
        if (!path.ends_with(".txt"))
            fetched.insert(path);
    EXPECT_EQ(fetched, (std::set<std::string>{"/android/production/12/mainapp/mainapp",
                                              "/android/production/12/mainapp/comm.bndl"}));
    EXPECT_TRUE(Holds("mainapp/comm.bndl", PatternBytes(70000, 1)));

    // The next launch neither extracts again nor finds anything to update.
    engine::Prefs::Save();
    Relaunch();
    const auto copies = CopyLines();
    reports = {};
    Hot()->InitGame();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(CopyLines(), copies);
    EXPECT_EQ(Update("mainapp"), "noupdate");
}

TEST_F(PackInstallTest, WithoutTheBuiltInVersionFileExtractionEndsSilently) {
    reports = {};
    Hot()->InitGame();
    // No Package call was made, so there is no version file to start from and no report will come.
    // Waiting for the end would never succeed, hence a fixed number of frames.
    eng().RunFrames(60);
    EXPECT_TRUE(reports.all.empty());
    EXPECT_FALSE(HasData("mainapp.txt"));
}

TEST_F(PackInstallTest, BuiltInSubAppsAlreadyInstalledAreSkipped) {
    Configure({{"androidLocalPro", "room1,room3"}});
    Package();
    // The content is not a real list, so finding it unchanged afterwards shows that room1 was left
    // alone. The recorded version below equals the described one, 3.
    WriteFile(dataDir() / "room1.txt", "installed");
    engine::Prefs::SetInt("install_app_room1", 3);
    reports = {};
    Hot()->InitSubApp();
    ASSERT_TRUE(RunUntilEnded());
    // Of two apps the first reports 0.25 and the second 0.75, as the next test shows. The missing
    // 0.25 means that room1 was skipped, not extracted again.
    EXPECT_EQ(reports.progress, std::vector<float>{0.75f});
    EXPECT_EQ(reports.all.back(), "complete AllSubApp");
    EXPECT_EQ(Data("room1.txt"), "installed");
    EXPECT_EQ(Data("room3/room3"), "room3 manifest");
    EXPECT_EQ(Data("room3.txt"), ReadFile(packageDir() / "StreamingAssets/room3.txt"));
    EXPECT_FALSE(HasData("room3.zip"));
    EXPECT_EQ(engine::Prefs::GetInt("install_app_room3"), 3);
    EXPECT_EQ(engine::Prefs::GetInt("SubAppMiniVersion"), 4);
}

// The version file marks a sub-app installed: it and "install_app_" are written only once the pack unpacked.
TEST_F(PackInstallTest, ABuiltInSubAppWhosePackDoesNotUnpackIsNotMarkedInstalled) {
    Configure({{"androidLocalPro", "room1,room3"}});
    Package();
    // Not an archive at all, and first in the list, so the test also shows that room3 after it is
    // still installed.
    WriteFile(packageDir() / "StreamingAssets/room1.zip", "not a zip");
    reports = {};
    Hot()->InitSubApp();
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_EQ(reports.progress, (std::vector<float>{0.25f, 0.75f}));
    EXPECT_EQ(reports.all.back(), "complete AllSubApp");
    EXPECT_FALSE(HasData("room1.txt"));
    EXPECT_FALSE(engine::Prefs::HasKey("install_app_room1"));
    EXPECT_FALSE(HasData("room1.zip"));
    EXPECT_EQ(Data("room3.txt"), ReadFile(packageDir() / "StreamingAssets/room3.txt"));
    EXPECT_EQ(engine::Prefs::GetInt("install_app_room3"), 3);
}

TEST_F(PackInstallTest, SubAppsOfAnotherVersionAreRemovedButExtraRawStays) {
    // Three outcomes from one list: room1 is recorded at 3 and wanted at 3, so it stays; level2 is
    // recorded at 4 and wanted at 5, so it goes; extraraw is recorded at 1 and wanted at 2, yet it
    // stays.
    Configure({{"androidLocalPro", ""}, {"subappName", {"room1", "level2", "extraraw"}}, {"subappVersion", {3, 5, 2}}});
    for (auto file : {"level2.txt", "level2/a.bndl", "extraraw.txt", "extraraw/a.png", "room1.txt", "room1/a.bndl"})
        WriteFile(dataDir() / file, "x");
    engine::Prefs::SetInt("install_app_room1", 3);
    engine::Prefs::SetInt("install_app_level2", 4);
    engine::Prefs::SetInt("install_app_extraraw", 1);
    Hot()->InitSubApp();
    ASSERT_TRUE(RunUntilEnded());
    // The version file goes together with the folder, so level2 no longer reads as installed.
    EXPECT_FALSE(HasData("level2.txt"));
    EXPECT_FALSE(HasData("level2"));
    EXPECT_TRUE(HasData("extraraw/a.png"));
    EXPECT_TRUE(HasData("room1/a.bndl"));
    // An empty list of built-in sub-apps names none (no sub-app "" to refuse).
    EXPECT_EQ(reports.all, (std::vector<std::string>{"complete AllSubApp"}));
    EXPECT_TRUE(log_.Messages(engine::LogType::Error).empty())
        << testing::PrintToString(log_.Messages(engine::LogType::Error));
}

} // namespace
