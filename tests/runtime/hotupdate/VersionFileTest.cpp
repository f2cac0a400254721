/*
 * Exercises an app update on a real folder: which relative paths are accepted and who may write
 * them, how the version and installed lists are parsed, what a plan fetches, how an install moves
 * staged files into place, and when a remembered digest spares a read. The update tests lay out
 * files by hand, let Plan compare the server's list with the installed list, disk and staging,
 * play the download with Fetch, then hand the same plan to Install. Planning itself changes the
 * disk, dropping staged copies with a wrong digest and taking over pending ones, so a download is
 * played after Plan unless a test wants a leftover. The temporary folder is the state these steps
 * share, and the digest cache tests add a table saved in it.
 */
#include "runtime/hotupdate/VersionFile.h"

#include "runtime/hotupdate/DigestCache.h"
#include "runtime/hotupdate/InstallJournal.h"
#include "runtime/hotupdate/Ownership.h"
#include "runtime/hotupdate/SafePath.h"
#include "runtime/platform/Util.h"
#include "tests/common/EngineFixture.h"
#include "tests/runtime/hotupdate/UpdatePlanFixture.h"
#include "tests/runtime/hotupdate/ZipMaker.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

using namespace resident;
using testing_support::ReadAll;
namespace fs = std::filesystem;

namespace {

// Dots count only when they are a whole component: "..." and "..a/b.." pass, while "a/.." fails
// even though it would resolve to the folder itself. Backslashes are judged as separators too, so
// "a/..\b" is refused on every platform.
TEST(SafePathTest, RefusesWhatCouldLeaveTheFolder) {
    // The entry with an embedded NUL is built with its length, 7, because a plain literal would
    // end at the NUL and test only "a".
    const struct {
        std::string path;
        bool safe;
    } cases[] = {
        {"a.txt", true},      {"mainapp/comm.bndl", true},
        {"room1/", true},     {"...", true},
        {"..a/b..", true},    {"a/.b", true},
        {"", false},          {"/etc/passwd", false},
        {"\\evil", false},    {"..", false},
        {"../evil", false},   {"a/../../evil", false},
        {"a/..", false},      {"a\\..\\evil", false},
        {"a/..\\b", false},   {std::string("a\0/../x", 7), false},
        {".", false},         {"./", false},
        {"a/./b", false},     {"a//b", false},
        {"./data.db", false}, {"a/.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << '"' << c.path << '"';
}

// A name differs from a path in that no separator is allowed, not even the trailing one of
// "room1/", which is accepted as a path.
TEST(SafePathTest, ANameIsOneComponentAndAnAppNameNoneOfTheRuntimesFolders) {
    for (const std::string name : {"room1", "mainapp", "a.b", "..a"}) {
        EXPECT_TRUE(IsSafeName(name)) << name;
        EXPECT_TRUE(IsSafeAppName(name)) << name;
    }
    // The vector of strings is spelled out so that {"a\0", 2} builds a two-byte string holding the
    // NUL instead of stopping before it.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "./", "a/b", "a\\b", "room1/", {"a\0", 2}})
        EXPECT_FALSE(IsSafeName(name)) << name;
    // These names would collide with folders that have another use: "bytes" holds code, ".staging"
    // holds unfinished installs, and "mainappraw" is the raw folder that mainapp already owns.
    for (const std::string name : {"", ".", "bytes", ".staging", "mainappraw", "../escape"})
        EXPECT_FALSE(IsSafeAppName(name)) << name;
}

// Archive entries are normalised where version file paths are refused: "./a/b.txt" and "a//b" are
// cleaned up here, but a ".." component still fails, even in "a/../b", which would stay inside. An
// entry with nothing left after cleaning, such as "./", has no place to land.
TEST(SafePathTest, ArchiveEntriesLandAtTheirNormalPath) {
    const struct {
        std::string entry;
        std::optional<std::string> lands;
    } cases[] = {
        {"a/b.txt", "a/b.txt"}, {"./a/b.txt", "a/b.txt"}, {"a//b", "a/b"},
        {"a\\b", "a/b"},        {"room1/", "room1"},      {"../x", std::nullopt},
        {"/x", std::nullopt},   {"./", std::nullopt},     {"a/../b", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalRelativePath(c.entry), c.lands) << c.entry;
}

// Ownership goes by the first folder: the app's name, the name followed by "raw", or the shared
// "bytes". The separator is part of the match, so room1 owns neither "room1x/a" nor a top-level
// file called "room1raw".
TEST(OwnershipTest, AnAppWritesItsFoldersAndTheCodeFolderOnly) {
    // Within "bytes" the file name decides: room1 may write room1.dll.bytes but not
    // HotLogic.dll.bytes or System.Core.dll.bytes, which mainapp or the runtime relies on.
    const struct {
        std::string app, path;
        bool owned;
    } cases[] = {
        {"mainapp", "mainapp/comm.bndl", true},
        {"mainapp", "mainappraw/a/b.png", true},
        {"mainapp", "bytes/HotLogic.dll.bytes", true},
        {"mainapp", "bytes/mscorlib.dll.bytes.sig", true},
        {"mainapp", "mainapp/", true},
        {"room1", "room1/room1", true},
        {"room1", "room1raw/voice/a.ogg", true},
        {"room1", "bytes/room1.dll.bytes", true},
        {"room1", "bytes/", true},
        // The runtime's own files and other apps' files.
        {"mainapp", "data.db", false},
        {"mainapp", "prefs.json", false},
        {"mainapp", "mainapp.txt", false},
        {"mainapp", "room1.txt", false},
        {"mainapp", "room1/room1", false},
        {"mainapp", "analytics/events.jsonl", false},
        {"mainapp", "sdk/cache", false},
        {"mainapp", ".staging/mainapp/journal", false},
        {"room1", "mainapp/comm.bndl", false},
        {"room1", "mainapp.txt", false},
        {"room1", "bytes/HotLogic.dll.bytes", false},
        {"room1", "bytes/HotLogic.dll.bytes.sig", false},
        {"room1", "bytes/System.Core.dll.bytes", false},
        {"room1", "room1x/a", false},
        {"room1", "room1raw", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppOwnsPath(c.app, c.path), c.owned) << c.app << " " << c.path;

    // Below a folder the game names, everything but what is kept from the app.
    const struct {
        // Being kept from an app is a narrower rule than not being owned by it: "ab/room1/x" lies
        // in none of room1's own folders and is still not kept from it. The code file
        // HotLogic.dll.bytes is kept from room1 but not from mainapp.
        std::string app, path;
        bool kept;
    } kept[] = {
        {"room1", "ab/room1/x", false},
        {"room1", "room1/x", false},
        {"room1", "bytes/room1.bytes", false},
        {"room1", "data.db", true},
        {"room1", "analytics/events.jsonl", true},
        {"room1", "crashes/reports.jsonl", true},
        {"room1", "remoteconfig/values.json", true},
        {"room1", "sdk/x", true},
        {"room1", ".staging/room1/journal", true},
        {"room1", "mainapp/comm.bndl", true},
        {"room1", "mainappraw/a", true},
        {"room1", "bytes/HotLogic.dll.bytes", true},
        {"mainapp", "bytes/HotLogic.dll.bytes", false},
    };
    for (const auto& c : kept)
        EXPECT_EQ(IsKeptFrom(c.app, c.path), c.kept) << c.app << " " << c.path;

    std::string error;
    EXPECT_TRUE(AppOwnsEveryPath(*ParseVersionFile("room1/a|" + Md5("a") + "\n"), "room1", &error)) << error;
    // One foreign path is enough to refuse the whole list, even after a valid line, and the error
    // has to name that path.
    EXPECT_FALSE(
        AppOwnsEveryPath(*ParseVersionFile("room1/a|" + Md5("a") + "\ndata.db|" + Md5("b") + "\n"), "room1", &error));
    EXPECT_NE(error.find("data.db"), std::string::npos) << error;
}

// A line counts as a file only if it has a bar and is long enough, so "not a file line" and "ab"
// are skipped without failing the parse. They still have to survive in Text(), which must
// reproduce the received lines.
TEST(VersionFileTest, ReadsFileLinesAndSkipsShortAndBarLessOnes) {
    const std::string a = Md5("a"), b = Md5("b");
    // Covers a body whose last line is empty and one whose last line is a lone carriage return;
    // neither may add a third file.
    for (const char* last : {"", "\r"}) {
        const std::string body = "mainapp/comm.bndl|" + a + "\nbytes/HotLogic.dll.bytes| " + b +
                                 " \r\nnot a file line\nab\n" + std::string(last);
        std::string error;
        auto file = ParseVersionFile(body, &error);
        ASSERT_TRUE(file) << error;
        ASSERT_EQ(file->files.size(), 2u) << "last line \"" << last << '"';
        EXPECT_EQ(file->files[0].path, "mainapp/comm.bndl");
        EXPECT_EQ(file->files[0].digest, a);
        EXPECT_EQ(file->files[1].path, "bytes/HotLogic.dll.bytes");
        EXPECT_EQ(file->files[1].digest, b); // white space and "\r" removed
        // The installed copy keeps every line as received, each followed by a line break.
        EXPECT_EQ(file->Text(), body + "\n");
    }
    // An empty body is a valid version file that lists nothing, which callers can tell from a
    // failed parse by the optional having a value.
    auto empty = ParseVersionFile("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());
}

// Skipping only the bad line would install an incomplete version, so a single bad path rejects
// everything. A trailing slash is refused here although the general path check accepts it, because
// a listed path has to name a file.
TEST(VersionFileTest, AnUnsafePathFailsTheWholeFile) {
    const std::string good = "mainapp/comm.bndl|" + Md5("a") + "\n";
    // The two entries with a space beside "../evil" make sure that white space around a path
    // cannot hide it from the check.
    for (const std::string bad :
         {"../evil|d", "mainapp/../../evil|d", "/etc/passwd|d", "\\evil|d", "a\\..\\..\\x|d", "mainapp/|d",
          "mainapp/.|d", "|digest", " ../evil|d", "../evil |d", "./data.db|d", "mainapp//a|d"}) {
        std::string error;
        // The bad line stands between two good ones, so a parser that looked only at the first or
        // the last line would be caught.
        EXPECT_FALSE(ParseVersionFile(good + bad + "\n" + good, &error)) << bad;
        EXPECT_NE(error.find("unsafe path"), std::string::npos) << bad;
    }
}

TEST(VersionFileTest, InstalledListTakesLinesOfMoreThanTwoCharactersWithABar) {
    testing_support::TempDir dir;
    const fs::path file = dir.path() / "mainapp.txt";
    // A digest is read without the white space around it, as in the server's version file.
    testing_support::WriteAll(file, "a.txt|d1\r\nb.txt| d2\t\n\nab\nc.txt|d3 |x\rnobar\n");
    // The digest ends at the second bar, so "c.txt|d3 |x" yields "d3" once trimmed, and what
    // follows that bar is ignored. The empty line, "ab" and the text without a bar add nothing.
    const InstalledList expected{{"a.txt", "d1"}, {"b.txt", "d2"}, {"c.txt", "d3"}};
    EXPECT_EQ(ReadInstalledList(file.string()), expected);
    // A missing list reads as an empty one and not as an error, so a first install sees no file as
    // installed.
    EXPECT_TRUE(ReadInstalledList((dir.path() / "missing.txt").string()).empty());
}

TEST(VersionFileTest, APathListedAlsoAsTheFolderOfAnotherFailsTheFile) {
    std::string error;
    // On disk "mainapp/a" cannot be a file and a folder at once, so such a list could never be
    // installed and is refused while parsing.
    EXPECT_FALSE(ParseVersionFile("mainapp/a|" + Md5("a") + "\nmainapp/a/b|" + Md5("b") + "\n", &error));
    EXPECT_NE(error.find("mainapp/a"), std::string::npos) << error;
    // "mainapp/ab" merely begins with the same letters as "mainapp/a"; the conflict check has to
    // compare whole components.
    EXPECT_TRUE(ParseVersionFile("mainapp/a|" + Md5("a") + "\nmainapp/ab/c|" + Md5("b") + "\n"));
}

// A file is current only when the installed list names it with the listed digest and the disk
// holds those bytes. Each of the four other entries breaks one part of that condition.
TEST_F(UpdatePlanTest, FetchesWhatIsMissingChangedOrNotInstalledAndNothingElse) {
    Put("mainapp/current.bndl", "same");
    Put("mainapp/changed.bndl", "old");
    Put("mainapp/uninstalled.bndl", "same"); // right digest, but the installed list does not name it
    const InstalledList installed{{"mainapp/current.bndl", Md5("same")},
                                  {"mainapp/changed.bndl", Md5("old")},
                                  {"mainapp/missing.bndl", Md5("same")}}; // named, but gone from disk
    const auto server = Server({{"mainapp/current.bndl", "same"},
                                {"mainapp/changed.bndl", "new"},
                                {"mainapp/missing.bndl", "same"},
                                {"mainapp/uninstalled.bndl", "same"},
                                {"mainapp/added.bndl", "added"}});
    const auto plan = PlanUpdate(server, installed, Stage());
    // The expected paths follow the order of the server's list, since the plan stores indexes into
    // server.files.
    const std::vector<std::string> fetched{"mainapp/changed.bndl", "mainapp/missing.bndl", "mainapp/uninstalled.bndl",
                                           "mainapp/added.bndl"};
    EXPECT_EQ(Paths(server, plan.fetch), fetched);
    // Nothing was staged before, so the files to put in place are exactly those to fetch; with a
    // usable staged copy the two lists differ.
    EXPECT_EQ(Paths(server, plan.finished), fetched);
    EXPECT_EQ(Stage().File(server.files[plan.fetch[0]].Local()), P() + "/.staging/mainapp/files/mainapp/changed.bndl");
    EXPECT_FALSE(plan.installedListStale);

    // The installed list names two more paths than this server list. Paths the server no longer
    // lists cause no fetch and do not make the plan unfinished.
    const auto none = PlanUpdate(Server({{"mainapp/current.bndl", "same"}}), installed, Stage());
    EXPECT_TRUE(none.fetch.empty());
    EXPECT_FALSE(none.Unfinished());
}

// Lets an interrupted download resume: "a" is already staged with the listed digest, so it is left
// out of fetch but stays in finished, because it must still be moved into place.
TEST_F(UpdatePlanTest, AStagedCopyWithTheListedDigestIsKeptAndAnyOtherIsFetchedAgain) {
    Put("mainapp.txt", "mainapp/a.bndl|" + Md5("old") + "\nmainapp/b.bndl|" + Md5("old") + "\n");
    Put("mainapp/a.bndl", "old");
    Put("mainapp/b.bndl", "old");
    Fetch("mainapp/a.bndl", "new"); // fetched by an update that did not finish
    Fetch("mainapp/b.bndl", "stale");
    const auto server = Server({{"mainapp/a.bndl", "new"}, {"mainapp/b.bndl", "new"}});
    const auto plan = Plan(server);
    EXPECT_EQ(Paths(server, plan.fetch), std::vector<std::string>{"mainapp/b.bndl"});
    EXPECT_EQ(Paths(server, plan.finished), (std::vector<std::string>{"mainapp/a.bndl", "mainapp/b.bndl"}));
    EXPECT_TRUE(fs::exists(Stage().File("mainapp/a.bndl")));
    // Planning deletes the staged copy whose digest does not match, so its old bytes cannot be
    // mistaken for the new download.
    EXPECT_FALSE(fs::exists(Stage().File("mainapp/b.bndl")));

    // Once every file is current, what is staged is a leftover.
    const auto done = Plan(Server({{"mainapp/a.bndl", "old"}, {"mainapp/b.bndl", "old"}}));
    // This plan targets the digests already installed, so no work is left, and planning alone
    // removes the staging folder without any install being run.
    EXPECT_FALSE(done.Unfinished());
    EXPECT_TRUE(NoLeftovers());
}

// Earlier runtimes kept a pending copy beside its target under the same name plus "_". That suffix
// is ambiguous when the server lists such a name itself, so a listed path has to win over the old
// meaning.
TEST_F(UpdatePlanTest, ACopyPendingUnderTheEarlierSchemeIsFinishedAndAListedUnderscoreNameIsAFile) {
    const auto v1 = Server(
        {{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b1"}, {"mainappraw/x.txt", "x1"}, {"mainappraw/x.txt_", "y1"}});
    Put("mainapp.txt", v1.Text());
    for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{{"mainapp/a.bndl", "a1"},
                                                                                      {"mainapp/b.bndl", "b1"},
                                                                                      {"mainappraw/x.txt", "x1"},
                                                                                      {"mainappraw/x.txt_", "y1"}})
        Put(path, bytes);
    Put("mainapp/a.bndl_", "a2");   // an earlier runtime's pending copy with the new digest
    Put("mainapp/b.bndl_", "junk"); // and one with another
    const auto v2 = Server(
        {{"mainapp/a.bndl", "a2"}, {"mainapp/b.bndl", "b2"}, {"mainappraw/x.txt", "x2"}, {"mainappraw/x.txt_", "y2"}});
    // Planning consumes both pending copies: the one matching the new digest is taken over and "a"
    // needs no fetch, while the junk one is deleted and "b" is fetched.
    const auto plan = Plan(v2);
    EXPECT_EQ(Paths(v2, plan.fetch),
              (std::vector<std::string>{"mainapp/b.bndl", "mainappraw/x.txt", "mainappraw/x.txt_"}));
    EXPECT_EQ(Paths(v2, plan.finished),
              (std::vector<std::string>{"mainapp/a.bndl", "mainapp/b.bndl", "mainappraw/x.txt", "mainappraw/x.txt_"}));
    EXPECT_FALSE(Has("mainapp/a.bndl_"));
    EXPECT_FALSE(Has("mainapp/b.bndl_"));
    EXPECT_EQ(Read("mainappraw/x.txt_"), "y1"); // a listed file, never taken for a pending copy

    // Only the three fetched files are supplied. That "a" still ends up as "a2" shows that its
    // bytes came from the pending copy.
    Fetch("mainapp/b.bndl", "b2");
    Fetch("mainappraw/x.txt", "x2");
    Fetch("mainappraw/x.txt_", "y2");
    std::string error;
    ASSERT_TRUE(Install(plan, v2, &error)) << error;
    EXPECT_EQ(Read("mainapp/a.bndl"), "a2");
    EXPECT_EQ(Read("mainappraw/x.txt"), "x2");
    EXPECT_EQ(Read("mainappraw/x.txt_"), "y2");
    EXPECT_EQ(Read("mainapp.txt"), v2.Text());
    EXPECT_TRUE(NoLeftovers());
}

TEST_F(UpdatePlanTest, InstallPutsFetchedFilesInPlaceAndWritesTheVersionFile) {
    Put("mainapp/a.bndl", "old");
    Put("mainapp.txt", "mainapp/a.bndl|" + Md5("old") + "\n");
    const auto server = Server({{"mainapp/a.bndl", "new"}, {"mainappraw/b.png", "b"}});
    const auto plan = Plan(server);
    // One file is changed and one is new; both must be planned before the staged copies are
    // written, as this plan is what the install follows.
    ASSERT_EQ(plan.fetch.size(), 2u);
    Fetch("mainapp/a.bndl", "new");
    Fetch("mainappraw/b.png", "b");
    std::string error;
    ASSERT_TRUE(Install(plan, server, &error)) << error;
    EXPECT_EQ(Read("mainapp/a.bndl"), "new");
    EXPECT_EQ(Read("mainappraw/b.png"), "b");
    // The installed list is the server's text byte for byte, which lets the next plan compare
    // against it.
    EXPECT_EQ(Read("mainapp.txt"), server.Text());
    EXPECT_TRUE(NoLeftovers());
    // Planning again closes the loop: what the install wrote must read back as current, or every
    // later check would download again.
    EXPECT_FALSE(Plan(server).Unfinished());
}

// The digests taken as the files were fetched (or found staged) stand for the staged copies; the others are
// read back.
TEST_F(UpdatePlanTest, TheInstallChecksTheDigestsTakenAtTheFetchAndReadsBackOnlyTheRest) {
    // In the second case the staged bytes are right and only the recorded digest is wrong, so the
    // refusal shows that the recorded digest was used and the file was not read. The last two
    // cases record nothing and depend on the bytes alone.
    const struct {
        const char* what;
        std::optional<std::string> taken; // the digest the fetch took of what it wrote
        const char* staged;
        bool installs;
    } cases[] = {
        {"taken and right", Md5("new"), "new", true},
        {"taken and not the listed one", Md5("bad"), "new", false},
        {"not taken: read back, right", std::nullopt, "new", true},
        {"not taken: read back, wrong", std::nullopt, "bad", false},
    };
    for (const auto& c : cases) {
        // Each case starts from an emptied folder, since a successful install would leave the next
        // case nothing to fetch.
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        Put("mainapp/a.bndl", "old");
        Put("mainapp.txt", "mainapp/a.bndl|" + Md5("old") + "\n");
        const auto server = Server({{"mainapp/a.bndl", "new"}});
        auto plan = Plan(server);
        ASSERT_EQ(plan.fetch.size(), 1u);
        Fetch("mainapp/a.bndl", c.staged);
        // Digests are keyed by the file's index in the server list, the same index that fetch
        // holds. Leaving the entry unset is what sends the install back to the file.
        if (c.taken)
            plan.stagedDigests[plan.fetch.front()] = *c.taken;
        std::string error;
        EXPECT_EQ(Install(plan, server, &error), c.installs) << c.what << ": " << error;
        EXPECT_EQ(Read("mainapp/a.bndl"), c.installs ? "new" : "old") << c.what;
        EXPECT_EQ(error.find("digest of") != std::string::npos, !c.installs) << c.what << ": " << error;
    }
}

// Everything that can be found wrong has to be found before the first rename. Otherwise "a", which
// is fine in every case, would already be replaced when a later file fails.
TEST_F(UpdatePlanTest, AnInstallThatCannotFinishChangesNothing) {
    const std::string installed = "mainapp/a.bndl|" + Md5("old") + "\n";
    const struct {
        const char* what;
        // Runs after the plan is made and all files are staged, so it stands for a change between
        // planning and installing that the plan knows nothing about.
        std::function<void(UpdatePlanTest&)> arrange;
        const char* reason;
    } cases[] = {
        {"a fetched file with another digest", [](UpdatePlanTest& t) { t.Fetch("mainapp/b/c.bndl", "tampered"); },
         "mainapp/b/c.bndl"},
        {"a folder where a listed file goes", [](UpdatePlanTest& t) { t.Put("mainapp/z.bndl/keep", "k"); },
         "is a folder"},
        {"a file where a listed folder goes", [](UpdatePlanTest& t) { t.Put("mainapp/b", "file"); },
         "where a folder is needed"},
        {"a cancel before the journal", [](UpdatePlanTest&) {}, "cancelled"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        Put("mainapp/a.bndl", "old");
        Put("mainapp.txt", installed);
        const auto server = Server({{"mainapp/a.bndl", "new"}, {"mainapp/b/c.bndl", "c"}, {"mainapp/z.bndl", "z"}});
        const auto plan = Plan(server);
        Fetch("mainapp/a.bndl", "new");
        Fetch("mainapp/b/c.bndl", "c");
        Fetch("mainapp/z.bndl", "z");
        c.arrange(*this);
        // The gate is made here and InstallUpdate called directly, because the fixture's Install
        // creates its own gate and leaves no way to cancel it beforehand.
        InstallGate gate;
        if (std::string(c.reason) == "cancelled")
            gate.Cancel();
        std::string error;
        EXPECT_FALSE(InstallUpdate(plan, server, Stage(), gate, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(Read("mainapp/a.bndl"), "old") << c.what;
        EXPECT_EQ(Read("mainapp.txt"), installed) << c.what;
        // A journal left behind would make a later start replay an install that was refused, so
        // its absence matters as much as the unchanged files.
        EXPECT_FALSE(fs::exists(Stage().Journal())) << c.what;
    }
}

// Once the journal is written the install can only go forward: whatever point it stopped at,
// FinishInstall has to reach v2 and never a mix of versions.
TEST_F(UpdatePlanTest, AJournalLeftByAKillIsReplayedToTheNewVersion) {
    const auto v1 = Server({{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b1"}, {"mainapp/c.bndl", "c1"}});
    const auto v2 = Server({{"mainapp/a.bndl", "a2"}, {"mainapp/b.bndl", "b2"}, {"mainapp/c.bndl", "c2"}});
    // Each moment of the install that a kill can stop at: the journal written and the first k renames done,
    // then the version file put in place, then the journal moved away; for a journal holding the version
    // file and for one of earlier runtimes, whose version file waits beside it.
    const std::string renames = "mainapp/a.bndl\nmainapp/b.bndl\nmainapp/c.bndl\n";
    // The newer journal is a header, these marked lines, an empty line and then the full version
    // text. The older one lists bare paths and needs the separate new version file.
    const std::string marked = "version =\n= mainapp/a.bndl\n= mainapp/b.bndl\n= mainapp/c.bndl\n";
    // Moments 0 to 5 use the newer journal and 6 to 11 the older. Within each six, 0 to 3 is the
    // number of renames done, 4 adds the version file and 5 the removal of the journal. Moment 10
    // thus gives renamed 4: older journal, three renames, version file in place, journal still
    // there.
    for (int moment = 0; moment < 12; ++moment) {
        const bool carried = moment < 6;
        const int renamed = moment % 6;
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        Put("mainapp.txt", v1.Text());
        for (const char* f : {"a", "b", "c"})
            Put(std::string("mainapp/") + f + ".bndl", std::string(f) + "1");
        const auto plan = Plan(v2);
        for (const char* f : {"a", "b", "c"})
            Fetch(std::string("mainapp/") + f + ".bndl", std::string(f) + "2");
        if (carried) {
            testing_support::WriteAll(Stage().Journal(), "resident install journal 2\n" + marked + "\n" + v2.Text());
        } else {
            testing_support::WriteAll(Stage().NewVersionFile(), v2.Text());
            testing_support::WriteAll(Stage().Journal(), "resident install journal 1\n" + renames);
        }
        // A completed rename has emptied its staged path, so the replay must accept a listed file
        // whose source is gone. The cap of 3 keeps moments 4 and 5 from asking for a fourth file.
        for (int k = 0; k < std::min(renamed, 3); ++k) {
            const std::string path = "mainapp/" + std::string(1, static_cast<char>('a' + k)) + ".bndl";
            fs::rename(Stage().File(path), P() + "/" + path);
        }
        // The newer journal carries the text, so the list is written from it; the older scheme
        // moves the waiting file, which is then missing from staging during the replay.
        if (renamed >= 4 && carried)
            testing_support::WriteAll(Stage().InstalledFile(), v2.Text());
        else if (renamed >= 4)
            fs::rename(Stage().NewVersionFile(), Stage().InstalledFile());
        if (renamed >= 5)
            fs::remove(Stage().Journal());

        ASSERT_EQ(AppsWithJournal(P()),
                  renamed >= 5 ? std::vector<std::string>{} : std::vector<std::string>{"mainapp"});
        std::string error;
        // With the journal already gone there is nothing to replay, and that counts as success as
        // well.
        ASSERT_TRUE(FinishInstall(Stage(), &error)) << renamed << ": " << error;
        EXPECT_EQ(Read("mainapp/a.bndl") + Read("mainapp/b.bndl") + Read("mainapp/c.bndl"), "a2b2c2") << renamed;
        // Without a journal FinishInstall is not required to clear the staging folder; the plan
        // below does that, which is why the check after it covers every moment.
        if (renamed < 5) {
            EXPECT_EQ(Read("mainapp.txt"), v2.Text()) << renamed;
            EXPECT_TRUE(NoLeftovers()) << renamed;
        }
        EXPECT_FALSE(Plan(v2).Unfinished()) << renamed;
        EXPECT_TRUE(NoLeftovers()) << renamed;
    }

    // A journal cut off before the version file it holds is not followed: nothing moves.
    Put("mainapp.txt", v1.Text());
    Fetch("mainapp/a.bndl", "a3");
    // The header and the paths are intact but the empty line and the version text are missing, so
    // following it would move files without knowing which version they make up.
    testing_support::WriteAll(Stage().Journal(), "resident install journal 2\n" + marked);
    std::string error;
    EXPECT_FALSE(FinishInstall(Stage(), &error));
    EXPECT_NE(error.find("unusable install journal"), std::string::npos) << error;
    // "a" keeps "a2" from the last round although "a3" was staged, and the list stays at v1. The
    // refused journal is cleared together with its staging, so "a3" would have to be fetched
    // again.
    EXPECT_EQ(Read("mainapp/a.bndl") + Read("mainapp.txt"), "a2" + v1.Text());
    EXPECT_TRUE(NoLeftovers());
}

// Here no journal exists, so the ordinary plan has to work out from the digests on disk how far
// the earlier install got.
TEST_F(UpdatePlanTest, AnInstallStoppedWhilePuttingFilesInPlaceIsFinishedByTheNextCheck) {
    // What an earlier runtime left: a and b renamed into place, c still pending, the list still at v1.
    const auto v1 = Server({{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b1"}, {"mainapp/c.bndl", "c1"}});
    const auto v2 = Server({{"mainapp/a.bndl", "a2"}, {"mainapp/b.bndl", "b2"}, {"mainapp/c.bndl", "c2"}});
    Put("mainapp.txt", v1.Text());
    Put("mainapp/a.bndl", "a2");
    Put("mainapp/b.bndl", "b2");
    Put("mainapp/c.bndl", "c1");
    Put("mainapp/c.bndl_", "c2");
    auto plan = Plan(v2);
    // "a" and "b" already hold the v2 bytes and "c" has its pending copy, so no download is needed
    // even though the list still gives v1 digests for all three.
    EXPECT_TRUE(plan.fetch.empty());
    EXPECT_TRUE(plan.installedListStale);
    ASSERT_TRUE(plan.Unfinished());
    ASSERT_TRUE(Install(plan, v2));
    EXPECT_EQ(Read("mainapp/c.bndl"), "c2");
    EXPECT_EQ(Read("mainapp.txt"), v2.Text());
    EXPECT_FALSE(Has("mainapp/c.bndl_"));

    // Died after the last rename, before the version file: nothing pending, only the list is behind.
    Put("mainapp.txt", v1.Text());
    plan = Plan(v2);
    // With no file to move, the stale list alone keeps the plan unfinished, and the install then
    // has just the version file to write.
    EXPECT_TRUE(plan.finished.empty());
    ASSERT_TRUE(plan.Unfinished());
    ASSERT_TRUE(Install(plan, v2));
    EXPECT_EQ(Read("mainapp.txt"), v2.Text());
    EXPECT_FALSE(Plan(v2).Unfinished());
    EXPECT_TRUE(NoLeftovers());
}

} // namespace

namespace {

// The digest cache: a stamp it remembers spares reading the file; a changed file, a replaced file, a moved
// clock and an old table do not.
class DigestCacheTest : public UpdatePlanTest {
public:
    // The member server is declared further down but is initialised before this body runs, as is
    // the base's folder, so both can be used here.
    DigestCacheTest() {
        Put("mainapp.txt", server.Text());
        Put("mainapp/a.bndl", "aaaa");
        Put("mainapp/b.bndl", "bbbb");
    }
    std::string CacheFile() const { return P() + "/mainapp.digests"; }
    // A check at now (seconds): what it would fetch.
    std::vector<std::string> Check(std::int64_t now) {
        // One check loads the table, plans with it and saves it, so digests computed by this plan
        // are there for the next call. The save uses EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        DigestCache cache = DigestCache::Load(CacheFile(), now);
        const auto plan = PlanUpdate(server, ReadInstalledList(Stage().InstalledFile()), Stage(), &cache);
        EXPECT_TRUE(cache.Save(CacheFile()));
        return Paths(server, plan.fetch);
    }
    // Makes the table remember another digest for the file as it stands: a check that trusts the table fetches
    // the file, one that reads it finds it current.
    void Misremember(const std::string& path, std::int64_t now) {
        DigestCache cache = DigestCache::Load(CacheFile(), now);
        // The stamp must be the file's present one; with any other the table entry would be
        // ignored and the wrong digest never used.
        const auto stamp = StampOf(P() + "/" + path);
        ASSERT_TRUE(stamp);
        cache.Put(path, *stamp, Md5("something else"));
        ASSERT_TRUE(cache.Save(CacheFile()));
    }
    // Changes a file's bytes in place and gives it back its size and modification time.
    void ChangeRestoringTheTime(const std::string& path, const std::string& bytes) {
        const std::string file = P() + "/" + path;
        const auto before = StampOf(file);
        ASSERT_TRUE(before);
        // Waiting first ensures that the coming write gets a later change time than the recorded
        // one; within the same tick the two stamps could be equal. The file is then opened without
        // truncation and written in place, which keeps its inode.
        AfterChangeTimeOf(file);
        { std::ofstream(file, std::ios::binary | std::ios::in) << bytes; }
        // The access time is left alone and the modification time is split into seconds and
        // nanoseconds: 5,000,000,007 becomes 5 s and 7 ns. The stream is closed by then, so no
        // late write can move the time again.
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(before->modifiedNs / 1'000'000'000),
                                    static_cast<long>(before->modifiedNs % 1'000'000'000)}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        const auto after = StampOf(file);
        // These three checks prove that size, modification time and inode give nothing away. Bytes
        // longer than the file would grow it and fail here.
        ASSERT_EQ(after->size, before->size);
        ASSERT_EQ(after->modifiedNs, before->modifiedNs);
        ASSERT_EQ(after->inode, before->inode);
    }
    // The change time moves with the kernel's clock tick only: waits (2 s at most) until a file written now
    // gets a later change time than file's.
    static void AfterChangeTimeOf(const std::string& file) {
        const std::int64_t changed = StampOf(file)->changedNs;
        // The probe lies in the same folder, so its times come from the same file system. Each
        // round rewrites it, which renews its change time until that passes the file's.
        const std::string probe = file + ".tick";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Running out of time is not reported here; the wait simply ends and the caller goes on.
        while (std::chrono::steady_clock::now() < deadline) {
            { std::ofstream(probe) << 'x'; }
            if (StampOf(probe)->changedNs > changed)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fs::remove(probe);
    }

    const VersionFile server = Server({{"mainapp/a.bndl", "aaaa"}, {"mainapp/b.bndl", "bbbb"}});
    // A fixed time in seconds, passed to Load in place of the real clock, so a table's age can be
    // chosen exactly.
    static constexpr std::int64_t kNow = 1'800'000'000;
};

TEST_F(DigestCacheTest, ARememberedStampSparesTheReadAndAnyChangeOfStampIsSeen) {
    EXPECT_EQ(Check(kNow), std::vector<std::string>{});
    // Both files had to be read in the first check, and both digests were kept.
    EXPECT_EQ(DigestCache::Load(CacheFile(), kNow).size(), 2u);
    // A check that found the table as it was leaves the file alone (no write, no flush).
    const auto written = fs::last_write_time(CacheFile());
    // Set back an hour, the table's time would jump to the present on any rewrite, so even one
    // within the same clock tick would show.
    fs::last_write_time(CacheFile(), written - std::chrono::hours(1));
    EXPECT_EQ(Check(kNow + 60), std::vector<std::string>{});
    EXPECT_EQ(fs::last_write_time(CacheFile()), written - std::chrono::hours(1));

    // The same stamp: the remembered digest stands and the file is not read (this is what the cache saves).
    Misremember("mainapp/a.bndl", kNow);
    // The file is correct and only the table is wrong, so a fetch can come from nothing but the
    // remembered digest.
    EXPECT_EQ(Check(kNow + 60), std::vector<std::string>{"mainapp/a.bndl"});
    // Drops the false digest, so that the cases below start from a table filled by real reads.
    fs::remove(CacheFile());

    const struct {
        const char* what;
        std::function<void(DigestCacheTest&)> change;
    } cases[] = {
        {"changed with the same size",
         [](DigestCacheTest& t) {
             const std::string file = t.P() + "/mainapp/b.bndl";
             const auto before = StampOf(file);
             t.Put("mainapp/b.bndl", "BBBB");
             // Written within the same clock tick the time would not move: as a second later it does.
             const timespec later[2] = {{0, UTIME_OMIT},
                                        {static_cast<time_t>(before->modifiedNs / 1'000'000'000 + 1), 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
         }},
        {"replaced by another file",
         [](DigestCacheTest& t) {
             // The replacement has the same size, but the rename brings another inode under the
             // old name.
             t.Put("mainapp/b.new", "BBBB");
             fs::rename(t.P() + "/mainapp/b.new", t.P() + "/mainapp/b.bndl");
         }},
        // Only the change time, which no one can set back, tells this one.
        {"altered in place with its modification time restored",
         [](DigestCacheTest& t) { t.ChangeRestoringTheTime("mainapp/b.bndl", "BBBB"); }},
    };
    for (const auto& c : cases) {
        Put("mainapp/b.bndl", "bbbb");
        // Restoring the bytes changes the stamp, so this check reads the file again and stores the
        // right digest. Had a change below gone unnoticed, that digest would match the list and
        // nothing would be fetched.
        EXPECT_EQ(Check(kNow + 60), std::vector<std::string>{}) << c.what;
        c.change(*this);
        EXPECT_EQ(Check(kNow + 60), std::vector<std::string>{"mainapp/b.bndl"}) << c.what;
    }
}

// The table is dropped as a whole by its age: a start time in the future, or one more than
// kTrustedSeconds back, means that none of its digests are used.
TEST_F(DigestCacheTest, AMovedClockOrAWeekOldTableIsReadAgainFromTheFiles) {
    const struct {
        const char* what;
        std::int64_t later;
    } cases[] = {
        {"the clock moved back", -3600},
        {"a week and a second later", DigestCache::kTrustedSeconds + 1},
    };
    for (const auto& c : cases) {
        fs::remove(CacheFile());
        Put("mainapp/a.bndl", "aaaa");
        ASSERT_EQ(Check(kNow), std::vector<std::string>{}) << c.what;
        Misremember("mainapp/a.bndl", kNow);
        // The false digest would make a trusted table report "a", so an empty result shows that
        // the file itself was read.
        EXPECT_EQ(Check(kNow + c.later), std::vector<std::string>{}) << c.what << ": the file was read again";
        // The replacement table is dated from the check that built it; for the clock moved back
        // that is 1,799,996,400. The trusted period starts anew from there.
        EXPECT_EQ(DigestCache::Load(CacheFile(), kNow + c.later).started(), kNow + c.later) << c.what;
    }
    // A damaged table is no table.
    testing_support::WriteAll(CacheFile(), "resident digest cache 2 1800000000\n12|x|y\n");
    // The header is well formed and only the entry is broken, and still the result is an empty
    // table, so the files are read again.
    EXPECT_EQ(DigestCache::Load(CacheFile(), kNow).size(), 0u);
    // So is one of the earlier format, whose stamps lack the change time.
    testing_support::WriteAll(CacheFile(),
                              "resident digest cache 1 1800000000\n4|1|2|" + Md5("x") + "|mainapp/a.bndl\n");
    EXPECT_EQ(DigestCache::Load(CacheFile(), kNow).size(), 0u);
}

// The check reads the installed files while the server answers; the plan then takes what was read for every
// file whose stamp has not changed since, and reads the others.
TEST_F(DigestCacheTest, InstalledFilesReadAheadAreTakenByThePlanUnlessChangedSince) {
    Put("mainapp.txt",
        server.Text() + "../outside|" + std::string(32, '0') + "\nmainapp/gone.bndl|" + std::string(32, '0') + "\n");
    // The list on disk now has two lines beyond the server's: a path that leaves the folder and a
    // file that does not exist.
    const InstalledList installed = ReadInstalledList(Stage().InstalledFile());
    DigestCache cache;
    // The last argument asks the reading to stop once it is true, so false lets it run to the end.
    const std::atomic<bool> go{false};
    RememberInstalledDigests(installed, Stage(), cache, go);
    EXPECT_EQ(cache.size(), 2u); // neither the unsafe path nor the missing file

    // What was read stands for a file not changed since (given another digest here, to show it is not
    // read again); a changed stamp is read again.
    cache.Put("mainapp/a.bndl", *StampOf(P() + "/mainapp/a.bndl"), std::string(32, 'f'));
    // Three bytes in place of four change the size, so the stamp differs even if the write falls
    // within the same clock tick.
    Put("mainapp/b.bndl", "BBB");
    const auto plan = PlanUpdate(server, installed, Stage(), &cache);
    // The two are fetched for different reasons: "a" because the planted digest was believed, "b"
    // because it was read again and its bytes do not match.
    EXPECT_EQ(Paths(server, plan.fetch), (std::vector<std::string>{"mainapp/a.bndl", "mainapp/b.bndl"}));

    DigestCache stopped;
    // The flag is set before the call, so the reading gives up before the first file and remembers
    // nothing.
    const std::atomic<bool> stop{true};
    RememberInstalledDigests(installed, Stage(), stopped, stop);
    EXPECT_EQ(stopped.size(), 0u);
}

} // namespace
