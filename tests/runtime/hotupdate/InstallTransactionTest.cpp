// The install as a transaction, tried as a hostile or merely unlucky server and device would: names that
// collide with the staging scheme, paths the app does not own, conflicts with the device's tree, a cancel
// during the renames, a full disk, names that erase or escape, writes that fail.
#include "engine/hotcode/Signature.h"
#include "engine/io/Prefs.h"
#include "engine/io/UniqueFd.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "runtime/transfer/TransferLimits.h"
#include "tests/runtime/hotupdate/HotUpdateFixture.h"
#include "tests/runtime/hotupdate/ZipMaker.h"

#include <fcntl.h>
#include <sys/file.h>

#include <functional>

using namespace hotupdate_test;
using resident::Util;
using testing_support::PatternBytes;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Adds a server tree made by hand to the fixture. Serve writes files and a list that agrees with
// them, ExpectInstalled holds the device against the same files, and FilesFetched and Logged look
// at the requests and at the error log. The packer has no part in it, so a test can list a path of
// its own choosing.
class InstallTransactionTest : public HotUpdateTest {
protected:
    // A version file written by hand beside its files on the server.
    void Serve(int version, const std::string& app, const Files& files) {
        // Each file gives one line of path, bar and digest: {"mainapp/a.bndl", "a"} becomes
        // "mainapp/a.bndl|" followed by the md5 of "a". The digest comes from the bytes just
        // written, so a served file agrees with its entry and a refusal must come from something
        // else, such as its path.
        std::string body;
        for (const auto& [path, bytes] : files) {
            testing_support::WriteFile(ServerDir(version) / path, bytes);
            body += path + "|" + Util::md5(bytes) + "\n";
        }
        // Written after the files, so that when a test lists "mainapp.txt" itself, the list
        // replaces the bytes just put under that name and the server still offers a readable
        // version file.
        testing_support::WriteFile(ServerDir(version) / (app + ".txt"), body);
    }
    // Every listed file holds its bytes and the installed version file is the server's.
    void ExpectInstalled(int version, const std::string& app, const Files& files) {
        for (const auto& [path, bytes] : files)
            EXPECT_TRUE(Holds(path, bytes)) << path;
        // Both sides are parsed before they are compared, so this checks the entries that were
        // recorded, while the loop above checks the bytes on the device.
        EXPECT_EQ(resident::ReadInstalledList((dataDir() / (app + ".txt")).string()),
                  resident::ReadInstalledList((ServerDir(version) / (app + ".txt")).string()));
    }
    // Content files and packs asked for (version files, metadata and their signatures aside).
    std::size_t FilesFetched() {
        // Each request adds the truth of the test, 0 or 1: room1.zip counts, room1.zip.txt and
        // room1.zip.txt.sig do not. Anything ending in .txt adds nothing, content included, so a
        // test that needs this count should list names such as a.bndl.
        std::size_t n = 0;
        for (const auto& path : Asked())
            n += !path.ends_with(".txt") && !path.ends_with(".sig");
        return n;
    }
    // A plain substring search through the error messages gathered so far, earlier loop steps
    // among them. Text that contains the case's own path ties a match to that case.
    bool Logged(const std::string& part) const {
        for (const auto& line : log_.Messages(engine::LogType::Error))
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(InstallTransactionTest, AListedNameEndingInTheOldPendingSuffixIsAFileOfItsOwn) {
    // If the pending copy of x.txt were kept beside it as x.txt_, it would be the second listed
    // file. The two contents differ, so one written over the other shows up in ExpectInstalled.
    const Files v12{{"mainappraw/x.txt", "x bytes"}, {"mainappraw/x.txt_", "x_ bytes"}};
    Serve(12, "mainapp", v12);
    // The second run compares the device with the same list. It can answer "noupdate" only if both
    // files and the recorded list came through the first run intact.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(Update("mainapp"), run == 0 ? "complete mainapp" : "noupdate") << run;
        ExpectInstalled(12, "mainapp", v12);
        EXPECT_FALSE(HasData(".staging"));
    }
}

TEST_F(InstallTransactionTest, AVersionFileNamingWhatTheAppDoesNotOwnFailsWithNothingChanged) {
    testing_support::WriteFile(dataDir() / "data.db", "the store");
    testing_support::WriteFile(dataDir() / "room1.txt", "room1/a|" + Util::md5("a") + "\n");
    // The paths cover files at the top of the data folder, another app's version file and folder,
    // mainapp's own version file, the analytics folder, the install's own journal and a bare name
    // without a folder.
    for (const std::string path : {"data.db", "prefs.json", "room1.txt", "mainapp.txt", "room1/a",
                                   "analytics/events.jsonl", ".staging/mainapp/journal", "escape"}) {
        // The permitted file comes first. If paths were judged one at a time during the download,
        // a.bndl would be fetched before the bad entry was met; the zero count below shows that
        // the whole list is judged first.
        Serve(12, "mainapp", {{"mainapp/a.bndl", "a"}, {path, "hostile"}});
        EXPECT_EQ(Update("mainapp"), "fail mainapp") << path;
        EXPECT_EQ(FilesFetched(), 0u) << path;
        EXPECT_TRUE(Logged("\"" + path + "\" is not mainapp's to write")) << path;
        EXPECT_FALSE(HasData("mainapp/a.bndl")) << path;
        EXPECT_FALSE(HasData("mainapp.txt")) << path;
        EXPECT_EQ(Data("data.db"), "the store");
        EXPECT_EQ(Data("room1.txt"), "room1/a|" + Util::md5("a") + "\n");
        // Serve adds files but removes none, so the folder is cleared to give the next case only
        // what it serves itself.
        fs::remove_all(ServerDir(12));
    }
}

TEST_F(InstallTransactionTest, ASubAppPackWritingWhatTheAppDoesNotOwnIsRefused) {
    testing_support::WriteFile(dataDir() / "data.db", "the store");
    testing_support::WriteFile(dataDir() / "bytes/HotLogic.dll.bytes", "the module");
    fs::create_directories(ServerDir(3));
    for (const std::string entry : {"mainapp.txt", "bytes/HotLogic.dll.bytes", "data.db", "mainapp/comm.bndl"}) {
        // The bad entry follows two that belong to room1, and the version file below lists only
        // room1/room1. Nothing but the entries of the pack itself can give the extra one away.
        testing_support::MakeZip(ServerDir(3) / "room1.zip", {{"room1/"}, {"room1/room1", "manifest"}, {entry, "x"}});
        testing_support::WriteFile(ServerDir(3) / "room1.txt", "room1/room1|" + Util::md5("manifest") + "\n");
        // Reports gather until they are reset. Without this, the wait and the checks below could
        // be satisfied by the previous entry's failure.
        reports = {};
        Hot()->DownloadSonApp("room1", 3);
        ASSERT_TRUE(RunUntilEnded()) << entry;
        EXPECT_TRUE(reports.Has("fail room1")) << entry;
        EXPECT_FALSE(reports.Has("complete room1")) << entry;
        EXPECT_TRUE(Logged("entry \"" + entry + "\" is not the app's to write")) << entry;
        EXPECT_FALSE(Hot()->IsAppIsInstalled("room1")) << entry;
        EXPECT_EQ(Data("data.db"), "the store");
        EXPECT_EQ(Data("bytes/HotLogic.dll.bytes"), "the module");
        EXPECT_FALSE(HasData("mainapp.txt"));
    }
}

TEST_F(InstallTransactionTest, AConflictWithTheDevicesTreeInstallsNothingAndLeavesNoPendingCopy) {
    const Files v12{{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b1"}};
    Serve(12, "mainapp", v12);
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    // Version 13 lists a file where the device has a folder, after a changed file.
    Serve(13, "mainapp", {{"mainapp/a.bndl", "a2"}, {"mainapp/b.bndl", "b1"}, {"mainapp/d", "d"}});
    testing_support::WriteFile(dataDir() / "mainapp/d/keep.txt", "kept");
    // The second run starts with what the first one left in staging and must fail in the same way,
    // with version 12 still whole.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(Update("mainapp", 13), "fail mainapp") << run;
        EXPECT_TRUE(Logged("mainapp/d is a folder on the device"));
        // The changed a.bndl stands before the conflict in version 13's list. Finding "a1" here
        // shows that no file was put in place before the whole tree had been checked.
        ExpectInstalled(12, "mainapp", v12);
        EXPECT_EQ(Data("mainapp/d/keep.txt"), "kept");
        EXPECT_FALSE(HasData("mainapp/a.bndl_"));
    }
    // The files already fetched wait in the staging folder: once the folder is gone nothing is fetched again.
    fs::remove_all(dataDir() / "mainapp/d");
    // The failed runs already fetched a.bndl and d, the two files that differ from version 12, so
    // finishing the update must leave this count where it is.
    const auto before = FilesFetched();
    EXPECT_EQ(Update("mainapp", 13), "complete mainapp");
    EXPECT_EQ(FilesFetched(), before);
    EXPECT_TRUE(Holds("mainapp/d", "d"));
    EXPECT_FALSE(HasData(".staging"));
}

TEST_F(InstallTransactionTest, ACancelDuringTheRenamesReturnsOnlyOnceTheNewVersionIsWhole) {
    // Enough files for the renames to take a while, which gives the cancel a chance to land among
    // them.
    constexpr int kFiles = 2000;
    Files v12, v13;
    for (int i = 0; i < kFiles; ++i) {
        // Counting from 10000 keeps the names equally long, f10000 to f11999, so sorting by name
        // and by number gives the same order.
        const std::string path = "mainappraw/f" + std::to_string(10000 + i) + ".txt";
        v12.emplace_back(path, "v12 " + path);
        v13.emplace_back(path, "v13 " + path);
    }
    Serve(12, "mainapp", v12);
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    Serve(13, "mainapp", v13);
    reports = {};
    Hot()->UpdateGame("mainapp", 13);
    // Built from the same folder and app name as the install's own, and used here only to learn
    // where the journal lies.
    const resident::Staging staging{dataDir().string(), "mainapp"};
    // Watched along with the journal: if the renames pass between two looks, the journal may be
    // gone already, but this file then holds its new bytes and the wait still ends.
    const std::string& first = v13.front().first;
    // The frame after the install has begun putting files in place, as the launch's budget may expire.
    ASSERT_TRUE(testing_support::RunUntilReal(
        eng(), [&] { return fs::exists(staging.Journal()) || Holds(first, v13.front().second) || reports.Ended(); },
        60));
    // No frame runs between the cancel and the checks, so the cancel itself has to bring the
    // remaining files into place and remove the journal before it returns.
    Hot()->CancelDownload();
    ExpectInstalled(13, "mainapp", v13);
    EXPECT_FALSE(fs::exists(staging.Journal()));
}

TEST_F(InstallTransactionTest, TooLittleFreeSpaceFailsTheUpdateBeforeTheMarginIsBroken) {
    Serve(12, "mainapp", {{"mainapp/small.bndl", "small"}});
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    const struct {
        const char* what;
        // Added to the measured free space to give the margin. A positive value puts the disk
        // below the margin from the start; a negative one leaves just that much room above it.
        std::int64_t marginAboveFree;
        bool fetchesNothing; // the disk is shared: how much the other case fetches depends on its neighbours
    } cases[] = {
        {"a disk already below the margin", std::int64_t{1} << 30, true},
        {"a changed file that would break the margin", -(std::int64_t{1} << 20), false},
    };
    for (const auto& c : cases) {
        // Measured for each case, just before it: other programs write and free space on the shared disk.
        const auto free = resident::FreeDiskSpace(dataDir().string());
        ASSERT_TRUE(free);
        // The cast turns the negative case into a large unsigned number, and the sum wraps round
        // to the intended value. With 10 GiB free the margins are 11 GiB, and 10 GiB less 1 MiB;
        // the second leaves 1 MiB of room for a 48 MiB file.
        resident::TransferLimits::Current().minFreeDisk = *free + static_cast<std::uint64_t>(c.marginAboveFree);
        // Big enough that other programs freeing space on the shared disk meanwhile do not make it fit.
        Serve(13, "mainapp", {{"mainapp/small.bndl", "small"}, {"mainapp/big.bndl", PatternBytes(48 << 20, 7)}});
        const auto before = FilesFetched();
        EXPECT_EQ(Update("mainapp", 13), "fail mainapp") << c.what;
        if (c.fetchesNothing) {
            EXPECT_EQ(FilesFetched(), before) << c.what;
        }
        EXPECT_EQ(SentNames().back(), "update_fail") << c.what;
        EXPECT_FALSE(HasData("mainapp/big.bndl")) << c.what;
        // The staged copy has to be gone as well. A large partial file left there would go on
        // using the space that was short.
        EXPECT_FALSE(fs::exists(resident::Staging{dataDir().string(), "mainapp"}.File("mainapp/big.bndl"))) << c.what;
    }
}

TEST_F(InstallTransactionTest, NamesThatWouldEraseOrEscapeAreRefused) {
    testing_support::WriteFile(dataDir() / "data.db", "the store");
    // Joined to the data folder, the first three names give the folder itself and ".." gives its
    // parent, so a delete that took them literally would remove data.db along with everything
    // else.
    for (const std::string name : {".", "./", "", "..", "a/b"})
        Hot()->DeleteApp(name);
    EXPECT_EQ(Data("data.db"), "the store");

    // Each name goes through all three ways in: a sub-app download, a background download and a
    // game update. The background one reports "back fail", the other two "fail".
    for (const std::string name : {".", "./", "..", "bytes", "room1/../.."}) {
        reports = {};
        Hot()->DownloadSonApp(name, 3);
        eng().RunFrames(3);
        EXPECT_TRUE(reports.Has("fail " + name)) << name;
        Hot()->BackDownloadSonApp({{name, 3}}, 2, "", "");
        eng().RunFrames(3);
        EXPECT_TRUE(reports.Has("back fail " + name)) << name;
        // The sub-app download above has already reported "fail" for this name. Unless that is
        // dropped, the check on UpdateGame would pass on the old report.
        reports = {};
        Hot()->UpdateGame(name, 3);
        EXPECT_TRUE(RunUntilEnded()) << name;
        EXPECT_TRUE(reports.Has("fail " + name)) << name;
    }
    EXPECT_EQ(Data("data.db"), "the store");
}

TEST_F(InstallTransactionTest, ABuiltInSubAppListNamingAFolderOutsideIsRefused) {
    Describe(12, {"room1:3:local"});
    Source("room1/bundles/room1", "room1 manifest");
    Package();
    // What "../escape" would read and write next to the data folder.
    testing_support::WriteFile(packageDir() / "StreamingAssets/../escape.txt", "room1/room1|x\n");
    // The good name stands beside the bad one to show that a refusal costs only the name refused:
    // room1 is still installed and the run still reports its end.
    Configure({{"androidLocalPro", "room1,../escape"}, {"subappName", {"room1"}}, {"subappVersion", {3}}});
    reports = {};
    Hot()->InitSubApp();
    ASSERT_TRUE(RunUntilReport("complete AllSubApp"));
    EXPECT_TRUE(Hot()->IsAppIsInstalled("room1"));
    EXPECT_TRUE(Logged("built-in sub-app name \"../escape\""));
    EXPECT_FALSE(fs::exists(dataDir().parent_path() / "escape.txt"));
}

TEST_F(InstallTransactionTest, ASubAppVersionFileThatCannotBeWrittenFailsTheInstall) {
    fs::create_directories(ServerDir(3));
    testing_support::MakeZip(ServerDir(3) / "room1.zip", {{"room1/"}, {"room1/room1", "manifest"}});
    testing_support::WriteFile(ServerDir(3) / "room1.txt", "room1/room1|" + Util::md5("manifest") + "\n");
    // The child keeps the folder from being empty, so the path can be neither opened for writing,
    // nor removed as an empty folder, nor replaced by renaming a file onto it.
    fs::create_directories(dataDir() / "room1.txt/blocked"); // a folder where the version file goes
    Hot()->DownloadSonApp("room1", 3);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(reports.Has("fail room1"));
    EXPECT_FALSE(reports.Has("complete room1"));
    EXPECT_EQ(SentNames().back(), "download_fail");

    reports = {};
    // The same obstacle met by the background download, which has reports of its own. It must not
    // record version 3 in the prefs for an app whose version file was never written.
    Hot()->BackDownloadSonApp({{"room1", 3}}, 2, "", "");
    ASSERT_TRUE(RunUntilReport("back fail room1"));
    EXPECT_FALSE(reports.Has("back complete room1"));
    EXPECT_EQ(engine::Prefs::GetInt("install_app_room1"), 0);
    EXPECT_FALSE(Hot()->IsAppIsInstalled("room1"));
}

} // namespace

// With a content key, version files and pack metadata are used only with the studio's signature for their
// path; without one, exactly as before.
TEST_F(InstallTransactionTest, StagingThatCannotBeUsedIsClearedAndTheUpdateGoesOn) {
    const Files v12{{"mainapp/a.bndl", "a"}, {"mainappraw/b.txt", "b"}};
    Serve(12, "mainapp", v12);
    const struct {
        const char* what;
        const char* path;
        // Chooses the kind of damage. When true, a file x is written below the path, which makes
        // the path a folder; when false, the path itself becomes a file where a folder is needed.
        bool folder;
    } cases[] = {
        {"a folder where the journal belongs", ".staging/mainapp/journal", true},
        {"a folder where the staged version file belongs", ".staging/mainapp/version", true},
        {"a file at the staging folder", ".staging", false},
        {"a file at the app's staging folder", ".staging/mainapp", false},
        {"a file at the staged files' folder", ".staging/mainapp/files", false},
    };
    for (const auto& c : cases) {
        fs::remove_all(dataDir() / ".staging");
        // With the bundle and the version file gone, the next update has something to install.
        // Otherwise every case after the first would answer "noupdate" and prove nothing about
        // staging.
        fs::remove_all(dataDir() / "mainapp");
        fs::remove(dataDir() / "mainapp.txt");
        testing_support::WriteFile(dataDir() / (std::string(c.path) + (c.folder ? "/x" : "")), "damage");
        // The damage is laid down before the restart, so the controller meets it as it would on a
        // new launch.
        Relaunch();
        EXPECT_EQ(Update("mainapp"), "complete mainapp") << c.what;
        ExpectInstalled(12, "mainapp", v12);
        EXPECT_FALSE(HasData(".staging")) << c.what;
    }
}

TEST_F(InstallTransactionTest, ALinkPlantedAtTheStagingFolderIsNeverFollowed) {
    testing_support::TempDir outside;
    // The folder is called mainapp because .staging/mainapp, reached through the link, would be
    // this very folder. Clearing it would delete keep.txt, and staging into it would create
    // mainapp/files; both are checked below.
    testing_support::WriteFile(outside.path() / "mainapp/keep.txt", "not the app's");
    const Files v12{{"mainapp/a.bndl", "a"}};
    Serve(12, "mainapp", v12);
    // The link needs an existing parent, and nothing has created the data folder yet.
    fs::create_directories(dataDir());
    fs::create_directory_symlink(outside.path(), dataDir() / ".staging");
    Relaunch();
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    ExpectInstalled(12, "mainapp", v12);
    EXPECT_EQ(testing_support::ReadFile(outside.path() / "mainapp/keep.txt"), "not the app's");
    EXPECT_FALSE(fs::exists(outside.path() / "mainapp/files"));
    EXPECT_FALSE(fs::is_symlink(dataDir() / ".staging"));
}

TEST_F(InstallTransactionTest, ASecondProcessOnTheDataFolderSaysSoAndDoesNotUpdate) {
    const Files v12{{"mainapp/a.bndl", "a"}};
    Serve(12, "mainapp", v12);
    fs::create_directories(dataDir());
    {
        // The other process's hold on the folder.
        const engine::UniqueFd other(::open((dataDir() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(other);
        // A flock belongs to the open file description, not to the process, so a second open
        // within this same process conflicts just as another process's would. The lock goes when
        // the descriptor closes at the end of the block.
        ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        Relaunch();
        EXPECT_EQ(Update("mainapp"), "fail mainapp");
        EXPECT_TRUE(Logged("another process is using the data folder"));
        EXPECT_FALSE(HasData("mainapp.txt"));
        EXPECT_EQ(FilesFetched(), 0u);
    }
    // Only the holder has gone; a fresh start on the same folder must now be able to update.
    Relaunch();
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    ExpectInstalled(12, "mainapp", v12);
}

// Works on content from the packer instead of Serve. PublishSigned signs the site with a private
// key and Trust gives the device a public one; a test picks the pair for each side, so a mismatch
// is simply two different pairs.
class SignedContentTest : public InstallTransactionTest {
protected:
    // The raw source mainapp/raw/a.txt reaches the device as mainappraw/a.txt. The main app is
    // served under version 12 and room1 under its own version, 3, which is why the tests look in
    // two server folders.
    SignedContentTest() {
        Describe(12, {"room1:3"});
        Source("mainapp/raw/a.txt", "a");
        Source("room1/bundles/room1", "room1 manifest");
    }
    // Publishing again to the same site makes a later release, even under the same version number.
    // The release tests below depend on that.
    void PublishSigned(const engine::KeyPair& keys) {
        auto result = packer::Publish(Content(), site.root(), {}, keys.privateKey);
        ASSERT_TRUE(result.ok) << result.error;
    }
    // The key is set on the running engine, so a test that relaunches has to call this again
    // before it updates.
    void Trust(const engine::KeyPair& keys) { eng().Extension<resident::ContentTrust>().contentKey = keys.publicKey; }

    engine::KeyPair studio = engine::GenerateKeyPair();
};

TEST_F(SignedContentTest, ASignedVersionFileAndSignedPacksAreAccepted) {
    PublishSigned(studio);
    Trust(studio);
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_TRUE(Holds("mainappraw/a.txt", "a"));
    reports = {};
    Hot()->DownloadSonApp("room1", 3);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(reports.Has("complete room1"));
    EXPECT_TRUE(Hot()->IsAppIsInstalled("room1"));
}

TEST_F(SignedContentTest, AlteredOtherKeyAndUnsignedVersionFilesAreRefusedAndTheOldContentKept) {
    const engine::KeyPair stranger = engine::GenerateKeyPair();
    const fs::path versionFile = ServerDir(12) / "mainapp.txt";
    const struct {
        const char* what;
        std::function<void()> serve;
    } cases[] = {
        {"altered",
         [&] {
             PublishSigned(studio);
             // The added line is well formed, its digest is right and its file is served, so only
             // the signature over the version file can show the change.
             testing_support::WriteFile(versionFile, testing_support::ReadFile(versionFile) + "mainappraw/b.txt|" +
                                                         Util::md5("b") + "\n");
             testing_support::WriteFile(ServerDir(12) / "mainappraw/b.txt", "b");
         }},
        {"signed by another key", [&] { PublishSigned(stranger); }},
        {"unsigned", [&] { Publish(); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(site.root() / "android");
        c.serve();
        Trust(studio);
        const auto before = FilesFetched();
        EXPECT_EQ(Update("mainapp"), "fail mainapp") << c.what;
        EXPECT_TRUE(Logged("android/production/12/mainapp.txt: ")) << c.what;
        EXPECT_EQ(engine::Prefs::GetString("mainapptxt"), "failed") << c.what << ": no version file to use";
        EXPECT_EQ(FilesFetched(), before) << c.what;
        EXPECT_FALSE(HasData("mainapp.txt")) << c.what;

        // A device without a content key takes the same server as before.
        eng().Extension<resident::ContentTrust>().contentKey.reset();
        // The same server content installs once no key is set, which shows that the refusal above
        // came from the signature and not from damaged files.
        EXPECT_EQ(Update("mainapp"), "complete mainapp") << c.what;
        // Without this, the next case would find a version file on the device before it had tried
        // anything.
        fs::remove_all(dataDir() / "mainapp.txt");
    }
}

TEST_F(SignedContentTest, APackWhoseMetadataIsUnsignedOrWhoseBytesDifferIsRefused) {
    PublishSigned(studio);
    Trust(studio);
    const fs::path pack = ServerDir(3) / "room1.zip";
    const std::string signedPack = testing_support::ReadFile(pack);
    const struct {
        const char* what;
        std::function<void()> serve;
        const char* refusal;
    } cases[] = {
        {"metadata unsigned", [&] { fs::remove(ServerDir(3) / "room1.zip.txt.sig"); },
         "room1.zip.txt: no content signature"},
        {"another pack",
         [&] {
             // Served by path: the store would answer the signed digest's address with the signed pack.
             fs::remove_all(site.root() / "objects");
             // The signed metadata stays as it was and still gives the digest of the studio's
             // pack, so the new bytes must fail against it although the archive itself is well
             // formed.
             testing_support::MakeZip(pack, {{"room1/"}, {"room1/room1", "a room of someone else's"}});
         },
         "its signed metadata lists"},
    };
    for (const auto& c : cases) {
        c.serve();
        reports = {};
        Hot()->DownloadSonApp("room1", 3);
        ASSERT_TRUE(RunUntilEnded()) << c.what;
        EXPECT_TRUE(reports.Has("fail room1")) << c.what;
        EXPECT_TRUE(Logged(c.refusal)) << c.what;
        EXPECT_FALSE(Hot()->IsAppIsInstalled("room1")) << c.what;
        // Puts back the signature, the pack and the store, so that the next case differs from a
        // good site only by its own damage.
        PublishSigned(studio);
    }
}

// Every earlier signed state of a version folder stays valid under the key: release numbers tell it apart.
TEST_F(SignedContentTest, AnEarlierSignedStateIsRefusedOnceAndAStudioRollbackInstalls) {
    Trust(studio);
    PublishSigned(studio);
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    const fs::path versionFile = ServerDir(12) / "mainapp.txt", signature = ServerDir(12) / "mainapp.txt.sig";
    // The file and its signature are kept as a pair. Together they still verify under the studio's
    // key, so only the release number can tell that they are out of date.
    const std::string firstFile = testing_support::ReadFile(versionFile),
                      firstSignature = testing_support::ReadFile(signature);

    Source("mainapp/raw/a.txt", "second");
    PublishSigned(studio);
    ASSERT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_TRUE(Holds("mainappraw/a.txt", "second"));

    // The first state, served again (by a stale server or anyone in its place): refused, with one line.
    testing_support::WriteFile(versionFile, firstFile);
    testing_support::WriteFile(signature, firstSignature);
    // Counted beforehand because the log keeps earlier errors; the refusal must add exactly one
    // line, not one for each attempt or layer.
    const auto errors = log_.Messages(engine::LogType::Error).size();
    EXPECT_EQ(Update("mainapp"), "fail mainapp");
    const auto lines = log_.Messages(engine::LogType::Error);
    ASSERT_EQ(lines.size(), errors + 1);
    EXPECT_NE(lines.back().find("android/production/12/mainapp.txt: release 1 is older than release 2, which this "
                                "device has accepted: refused"),
              std::string::npos)
        << lines.back();
    EXPECT_TRUE(Holds("mainappraw/a.txt", "second"));

    // Rebuilt by a device that starts over: the floor is kept in the data folder.
    Relaunch();
    Trust(studio);
    EXPECT_EQ(Update("mainapp"), "fail mainapp");

    // The studio's rollback: the first content published again, as the next release.
    Source("mainapp/raw/a.txt", "a");
    PublishSigned(studio);
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_TRUE(Holds("mainappraw/a.txt", "a"));
}

TEST_F(SignedContentTest, AnEarlierReleasesPackMetadataIsRefusedWithOneLine) {
    Trust(studio);
    PublishSigned(studio);
    const fs::path meta = ServerDir(3) / "room1.zip.txt", signature = ServerDir(3) / "room1.zip.txt.sig";
    const std::string firstMeta = testing_support::ReadFile(meta),
                      firstSignature = testing_support::ReadFile(signature);
    Source("room1/bundles/room1", "room1 manifest, second release");
    PublishSigned(studio);
    // This device never sees the first release. Accepting the second is enough for the first to be
    // refused afterwards.
    Hot()->DownloadSonApp("room1", 3);
    ASSERT_TRUE(RunUntilEnded());
    ASSERT_TRUE(reports.Has("complete room1"));

    testing_support::WriteFile(meta, firstMeta); // its pack is still in the store, under its digest
    testing_support::WriteFile(signature, firstSignature);
    reports = {};
    const auto errors = log_.Messages(engine::LogType::Error).size();
    Hot()->DownloadSonApp("room1", 3);
    ASSERT_TRUE(RunUntilEnded());
    EXPECT_TRUE(reports.Has("fail room1"));
    const auto lines = log_.Messages(engine::LogType::Error);
    ASSERT_EQ(lines.size(), errors + 1);
    EXPECT_NE(lines.back().find("android/production/3/room1.zip.txt: release 1 is older than release 2"),
              std::string::npos)
        << lines.back();
    // The refusal must come before anything is unpacked, so the room still holds the second
    // release's bytes.
    EXPECT_TRUE(Holds("room1/room1", "room1 manifest, second release"));
}
