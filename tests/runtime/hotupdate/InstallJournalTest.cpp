// The install journal under the faults a device meets: a power loss that leaves staged files short, a rename
// that fails half-way, a journal naming what the app does not own, damaged staging, links planted in the
// data folder; and the kept version put back.
#include "runtime/hotupdate/NoFollow.h"
#include "tests/runtime/hotupdate/UpdatePlanFixture.h"

#include <atomic>
#include <functional>
#include <optional>

using namespace resident;
namespace fs = std::filesystem;

namespace {

class InstallJournalTest : public UpdatePlanTest {
protected:
    InstallJournalTest() {
        Put("mainapp.txt", v1.Text());
        for (const char* f : {"a", "b", "c"})
            Put(std::string("mainapp/") + f + ".bndl", std::string(f) + "1");
    }
    std::string Files() const { return Read("mainapp/a.bndl") + Read("mainapp/b.bndl") + Read("mainapp/c.bndl"); }
    // What an install leaves when the process stops right after writing its journal: by default the earlier
    // runtime's form, which this one still replays, its version file beside it (a journal that holds one
    // does not read it).
    void StageV2(const std::string& journal = "resident install journal 1\nmainapp/a.bndl\nmainapp/b.bndl\n"
                                              "mainapp/c.bndl\n") {
        for (const char* f : {"a", "b", "c"})
            Fetch(std::string("mainapp/") + f + ".bndl", std::string(f) + "2");
        testing_support::WriteAll(Stage().NewVersionFile(), v2.Text());
        testing_support::WriteAll(Stage().Journal(), journal);
    }

    const VersionFile v1 = Server({{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b1"}, {"mainapp/c.bndl", "c1"}});
    const VersionFile v2 = Server({{"mainapp/a.bndl", "a2"}, {"mainapp/b.bndl", "b2"}, {"mainapp/c.bndl", "c2"}});
};

// After a power loss, files written without a flush may come back short or empty: the replay checks them
// against the version file the journal holds (or, from an earlier runtime, the one beside it) and keeps the
// old version whole; so it does when that version file is damaged.
TEST_F(InstallJournalTest, AReplayOfShortOrEmptyStagedFilesKeepsTheOldVersionWhole) {
    const std::string marked = "resident install journal 2\nversion =\n= mainapp/a.bndl\n= mainapp/b.bndl\n"
                               "= mainapp/c.bndl\n\n";
    const struct {
        const char* what;
        std::optional<std::string> journal; // nullopt: the earlier runtime's
        const char* stagedB;
        const char* named; // in the error
    } cases[] = {
        {"empty", marked + v2.Text(), "", "mainapp/b.bndl"},
        {"short", marked + v2.Text(), "b", "mainapp/b.bndl"},
        {"empty, an earlier runtime's journal", std::nullopt, "", "mainapp/b.bndl"},
        {"short, an earlier runtime's journal", std::nullopt, "b", "mainapp/b.bndl"},
        {"whole, the version file it holds damaged", marked + "mainapp/b.bndl|not a digest\n", "b2", "is damaged"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        Put("mainapp.txt", v1.Text());
        for (const char* f : {"a", "b", "c"})
            Put(std::string("mainapp/") + f + ".bndl", std::string(f) + "1");
        c.journal ? StageV2(*c.journal) : StageV2();
        Fetch("mainapp/b.bndl", c.stagedB);
        std::string error;
        EXPECT_FALSE(FinishInstall(Stage(), &error)) << c.what;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find("undone"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(Files(), "a1b1c1") << c.what;
        EXPECT_EQ(Read("mainapp.txt"), v1.Text()) << c.what;
        EXPECT_TRUE(NoLeftovers()) << c.what;
        EXPECT_FALSE((PreviousVersion{P(), "mainapp"}.Kept())) << c.what;
    }
}

// A rename that fails half-way (a full disk, something in the way) is undone from the kept files.
// A rename that fails half-way (a full disk, something in the way) is undone from the kept files, whether
// they were kept by renames or linked while fetching.
TEST_F(InstallJournalTest, ARenameThatFailsHalfWayIsUndone) {
    const auto v3 = Server({{"mainapp/a.bndl", "a3"}, {"mainapp/b.bndl", "b3"}, {"mainapp/new/d.bndl", "d3"}});
    for (const bool linked : {false, true}) {
        fs::remove_all(dir_.path() / "mainapp/new");
        const auto plan = Plan(v3);
        if (linked)
            LinkKeptCopies(plan, v3, Stage(), std::atomic<bool>{false});
        for (const auto& [path, bytes] :
             {std::pair{"mainapp/a.bndl", "a3"}, {"mainapp/b.bndl", "b3"}, {"mainapp/new/d.bndl", "d3"}})
            Fetch(path, bytes);
        // After every check has passed, a file takes the place of d's folder: d cannot go in once a and b have.
        const auto obstruct = [this](std::string*) {
            Put("mainapp/new", "in the way");
            return true;
        };
        InstallGate gate;
        std::string error;
        EXPECT_FALSE(InstallUpdate(plan, v3, Stage(), gate, &error, obstruct)) << linked;
        EXPECT_NE(error.find("mainapp/new"), std::string::npos) << error;
        EXPECT_EQ(Files(), "a1b1c1") << linked;
        EXPECT_EQ(Read("mainapp.txt"), v1.Text()) << linked;
        EXPECT_FALSE(fs::exists(Stage().Journal())) << linked;
        EXPECT_TRUE(NoLeftovers()) << linked;
    }
}

TEST_F(InstallJournalTest, AJournalNamingWhatTheAppDoesNotOwnIsNotReplayed) {
    for (const std::string path : {"data.db", "prefs.json", "room1.txt", "HotLogic.release", ".previous/mainapp/x"}) {
        Put(path, "the runtime's own");
        Fetch(path, "replaced");
        testing_support::WriteAll(Stage().NewVersionFile(), v2.Text());
        testing_support::WriteAll(Stage().Journal(), "resident install journal 1\n" + path + "\n");
        std::string error;
        EXPECT_FALSE(FinishInstall(Stage(), &error)) << path;
        EXPECT_EQ(Read(path), "the runtime's own") << path;
        EXPECT_EQ(Read("mainapp.txt"), v1.Text()) << path;
        EXPECT_TRUE(NoLeftovers()) << path;
    }
}

TEST_F(InstallJournalTest, AnInstallKeepsWhatItReplacedUntilItIsPutBack) {
    const auto v3 = Server({{"mainapp/a.bndl", "a3"}, {"mainapp/d.bndl", "d3"}});
    Put("HotLogic.release", "4\n");
    const auto plan = Plan(v3);
    Fetch("mainapp/a.bndl", "a3");
    Fetch("mainapp/d.bndl", "d3");
    std::string error;
    ASSERT_TRUE(Install(plan, v3, &error)) << error;
    Put("HotLogic.release", "5\n"); // the new module loaded
    const PreviousVersion previous{P(), "mainapp"};
    ASSERT_TRUE(previous.Kept());
    EXPECT_EQ(testing_support::ReadAll(previous.File("mainapp/a.bndl")), "a1");

    ASSERT_TRUE(RestorePrevious(previous, &error)) << error;
    EXPECT_EQ(Files(), "a1b1c1");
    EXPECT_FALSE(Has("mainapp/d.bndl")) << "a file the failed version added stays";
    EXPECT_EQ(Read("mainapp.txt"), v1.Text());
    EXPECT_EQ(Read("HotLogic.release"), "4\n");
    EXPECT_FALSE(previous.Kept());
    EXPECT_FALSE(RestorePrevious(previous, &error));
}

// The installed files an update replaces are linked while it fetches, and kept by moving the links' folder;
// a file replaced after its link was made is kept as it is at the install, not as it was linked.
TEST_F(InstallJournalTest, FilesLinkedWhileFetchingAreKeptAsTheyAreAtTheInstall) {
    const auto v3 = Server({{"mainapp/a.bndl", "a3"}, {"mainapp/b.bndl", "b3"}, {"mainapp/d.bndl", "d3"}});
    const auto plan = Plan(v3);
    const std::atomic<bool> stop{false};
    LinkKeptCopies(plan, v3, Stage(), stop);
    EXPECT_EQ(testing_support::ReadAll(Stage().KeptLinks() + "/mainapp/a.bndl"), "a1");
    EXPECT_FALSE(fs::exists(Stage().KeptLinks() + "/mainapp/d.bndl")) << "a file the update adds has nothing to keep";
    fs::remove(dir_.path() / "mainapp/b.bndl");
    Put("mainapp/b.bndl", "b edited");
    for (const auto& [path, bytes] :
         {std::pair{"mainapp/a.bndl", "a3"}, {"mainapp/b.bndl", "b3"}, {"mainapp/d.bndl", "d3"}})
        Fetch(path, bytes);
    std::string error;
    ASSERT_TRUE(Install(plan, v3, &error)) << error;
    EXPECT_EQ(Files(), "a3b3c1");
    EXPECT_TRUE(NoLeftovers());
    const PreviousVersion previous{P(), "mainapp"};
    EXPECT_EQ(testing_support::ReadAll(previous.File("mainapp/a.bndl")), "a1");
    EXPECT_EQ(testing_support::ReadAll(previous.File("mainapp/b.bndl")), "b edited");
    ASSERT_TRUE(RestorePrevious(previous, &error)) << error;
    EXPECT_EQ(Files(), "a1b editedc1");
    EXPECT_FALSE(Has("mainapp/d.bndl"));
}

TEST_F(InstallJournalTest, StagingThatCannotBeUsedIsRemovedWithAWarning) {
    const struct {
        const char* what;
        std::function<void(InstallJournalTest&)> damage;
    } cases[] = {
        {"a folder at the journal", [](InstallJournalTest& t) { t.Put(".staging/mainapp/journal/x", "x"); }},
        {"a folder at the version file", [](InstallJournalTest& t) { t.Put(".staging/mainapp/version/x", "x"); }},
        {"a file at .staging", [](InstallJournalTest& t) { t.Put(".staging", "x"); }},
        {"a file at .staging/mainapp", [](InstallJournalTest& t) { t.Put(".staging/mainapp", "x"); }},
        {"a file at files", [](InstallJournalTest& t) { t.Put(".staging/mainapp/files", "x"); }},
        {"a file at .previous", [](InstallJournalTest& t) { t.Put(".previous", "x"); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_.path() / ".staging");
        fs::remove_all(dir_.path() / ".previous");
        c.damage(*this);
        engine::Log::SetMainThread(); // the warnings reach the capture at once
        testing_support::LogCapture log;
        HealStaging(P());
        EXPECT_EQ(log.Messages(engine::LogType::Warning).size(), 1u) << c.what;
        const auto plan = Plan(v2);
        for (const char* f : {"a", "b", "c"})
            Fetch(std::string("mainapp/") + f + ".bndl", std::string(f) + "2");
        std::string error;
        EXPECT_TRUE(Install(plan, v2, &error)) << c.what << ": " << error;
        EXPECT_EQ(Files(), "a2b2c2") << c.what;
        ASSERT_TRUE(RestorePrevious({P(), "mainapp"}, &error)) << error;
    }
}

// A link planted in the data folder is never followed out of it.
TEST_F(InstallJournalTest, ALinkAtTheStagingFolderIsRemovedNotFollowed) {
    testing_support::TempDir outside;
    fs::create_directories(outside.path() / "mainapp");
    testing_support::WriteAll(outside.path() / "mainapp/keep.txt", "not the runtime's");
    fs::create_directory_symlink(outside.path(), dir_.path() / ".staging");
    HealStaging(P());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_.path() / ".staging")));
    Stage().Remove();
    EXPECT_EQ(testing_support::ReadAll(outside.path() / "mainapp/keep.txt"), "not the runtime's");

    fs::create_directory_symlink(outside.path(), dir_.path() / ".staging");
    std::string error;
    EXPECT_FALSE(RemoveInside(P(), Stage().Folder(), &error));
    EXPECT_FALSE(WriteInside(P(), Stage().Journal(), "x", &error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(RemoveInside(P(), dir_.path() / ".staging", &error)) << error; // the link itself
    EXPECT_EQ(testing_support::ReadAll(outside.path() / "mainapp/keep.txt"), "not the runtime's");
}

// One install's renames check each folder once: a folder found sound is not looked at again, but a link
// beside it, or below it, is still found.
TEST_F(InstallJournalTest, FoldersCheckedOnceStillFindEveryLink) {
    testing_support::TempDir outside;
    const fs::path root = dir_.path();
    InsideFolders folders(root);
    std::string error;
    ASSERT_TRUE(folders.CreateFolders(root / "mainapp/raw/set1", &error)) << error;
    testing_support::WriteAll(root / "x1", "1");
    testing_support::WriteAll(root / "x2", "2");
    ASSERT_TRUE(folders.Rename(root / "x1", root / "mainapp/raw/set1/x1", &error)) << error;
    ASSERT_TRUE(folders.Rename(root / "x2", root / "mainapp/raw/set1/x2", &error)) << error;
    EXPECT_EQ(testing_support::ReadAll(root / "mainapp/raw/set1/x2"), "2");

    fs::create_directory_symlink(outside.path(), root / "mainapp/raw/set2");
    fs::create_directory_symlink(outside.path(), root / "mainapp/raw/set1/deeper");
    testing_support::WriteAll(root / "x3", "3");
    for (const char* to :
         {"mainapp/raw/set2/x3", "mainapp/raw/set1/deeper/x3", "../x3", "mainapp/raw/set1/../../../../x3"}) {
        error.clear();
        EXPECT_FALSE(folders.Rename(root / "x3", root / to, &error)) << to;
        EXPECT_FALSE(error.empty()) << to;
    }
    EXPECT_FALSE(folders.CreateFolders(root / "mainapp/raw/set2/more", &error));
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_TRUE(fs::exists(root / "x3"));
}

} // namespace
