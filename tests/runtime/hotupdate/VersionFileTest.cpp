#include "runtime/hotupdate/VersionFile.h"

#include "runtime/hotupdate/SafePath.h"
#include "runtime/platform/Util.h"
#include "tests/common/EngineFixture.h"
#include "tests/runtime/hotupdate/ZipMaker.h"

#include <gtest/gtest.h>

using namespace resident;
using testing_support::ReadAll;
namespace fs = std::filesystem;

namespace {

std::string Md5(const std::string& s) { return Util::md5(s); }

TEST(SafePathTest, RefusesWhatCouldLeaveTheFolder) {
    const struct {
        std::string path;
        bool safe;
    } cases[] = {
        {"a.txt", true},          {"mainapp/comm.bndl", true}, {"a/./b", true},
        {"...", true},            {"..a/b..", true},           {"a/.b", true},
        {"", false},              {"/etc/passwd", false},      {"\\evil", false},
        {"..", false},            {"../evil", false},          {"a/../../evil", false},
        {"a/..", false},          {"a\\..\\evil", false},      {"a/..\\b", false},
        {std::string("a\0/../x", 7), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeRelativePath(c.path), c.safe) << '"' << c.path << '"';
}

TEST(VersionFileTest, ReadsFileLinesAndSkipsShortAndBarLessOnes) {
    const std::string a = Md5("a"), b = Md5("b");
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
    auto empty = ParseVersionFile("");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty());
}

TEST(VersionFileTest, AnUnsafePathFailsTheWholeFile) {
    const std::string good = "mainapp/comm.bndl|" + Md5("a") + "\n";
    for (const std::string bad : {"../evil|d", "mainapp/../../evil|d", "/etc/passwd|d", "\\evil|d", "a\\..\\..\\x|d",
                                  "mainapp/|d", "mainapp/.|d", "|digest", " ../evil|d", "../evil |d"}) {
        std::string error;
        EXPECT_FALSE(ParseVersionFile(good + bad + "\n" + good, &error)) << bad;
        EXPECT_NE(error.find("unsafe path"), std::string::npos) << bad;
    }
}

TEST(VersionFileTest, InstalledListTakesLinesOfMoreThanTwoCharactersWithABar) {
    testing_support::TempDir dir;
    const fs::path file = dir.path() / "mainapp.txt";
    testing_support::WriteAll(file, "a.txt|d1\r\nb.txt|d2\n\nab\nc.txt|d3|x\rnobar\n");
    const InstalledList expected{{"a.txt", "d1"}, {"b.txt", "d2"}, {"c.txt", "d3"}};
    EXPECT_EQ(ReadInstalledList(file.string()), expected);
    EXPECT_TRUE(ReadInstalledList((dir.path() / "missing.txt").string()).empty());
}

class UpdatePlanTest : public ::testing::Test {
protected:
    std::string P() const { return dir_.str(); }
    void Put(const std::string& path, const std::string& bytes) {
        fs::create_directories((dir_.path() / path).parent_path());
        testing_support::WriteAll(dir_.path() / path, bytes);
    }
    std::string Read(const std::string& path) const { return ReadAll(dir_.path() / path); }
    bool Has(const std::string& path) const { return fs::exists(dir_.path() / path); }
    static VersionFile Server(const std::vector<std::pair<std::string, std::string>>& files) {
        std::string body;
        for (const auto& [path, content] : files)
            body += path + "|" + Md5(content) + "\n";
        return *ParseVersionFile(body);
    }
    static std::vector<std::string> Paths(const std::vector<UpdateFile>& files) {
        std::vector<std::string> paths;
        for (const auto& f : files)
            paths.push_back(f.path);
        return paths;
    }

    testing_support::TempDir dir_;
};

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
    const auto plan = PlanUpdate(server, installed, P());
    const std::vector<std::string> fetched{"mainapp/changed.bndl", "mainapp/missing.bndl", "mainapp/uninstalled.bndl",
                                           "mainapp/added.bndl"};
    EXPECT_EQ(Paths(plan.fetch), fetched);
    EXPECT_EQ(Paths(plan.finished), fetched);
    EXPECT_EQ(plan.fetch[0].local, P() + "/mainapp/changed.bndl");
    EXPECT_EQ(plan.fetch[0].digest, Md5("new"));
    EXPECT_FALSE(plan.installedListStale);

    const auto none = PlanUpdate(Server({{"mainapp/current.bndl", "same"}}), installed, P());
    EXPECT_TRUE(none.fetch.empty());
    EXPECT_FALSE(none.Unfinished());
}

TEST_F(UpdatePlanTest, APendingCopyWithTheListedDigestIsKeptAndAnyOtherIsFetchedAgain) {
    Put("mainapp/a.bndl", "old");
    Put("mainapp/a.bndl_", "new"); // fetched by an update that did not finish
    Put("mainapp/b.bndl", "old");
    Put("mainapp/b.bndl_", "stale");
    const InstalledList installed{{"mainapp/a.bndl", Md5("old")}, {"mainapp/b.bndl", Md5("old")}};
    const auto plan = PlanUpdate(Server({{"mainapp/a.bndl", "new"}, {"mainapp/b.bndl", "new"}}), installed, P());
    EXPECT_EQ(Paths(plan.fetch), std::vector<std::string>{"mainapp/b.bndl"});
    EXPECT_EQ(Paths(plan.finished), (std::vector<std::string>{"mainapp/a.bndl", "mainapp/b.bndl"}));
    EXPECT_TRUE(Has("mainapp/a.bndl_"));
    EXPECT_FALSE(Has("mainapp/b.bndl_"));
}

TEST_F(UpdatePlanTest, InstallPutsFetchedFilesInPlaceAndWritesTheVersionFile) {
    Put("mainapp/a.bndl", "old");
    const auto server = Server({{"mainapp/a.bndl", "new"}, {"mainappraw/b.png", "b"}});
    const auto plan = PlanUpdate(server, {{"mainapp/a.bndl", Md5("old")}}, P());
    ASSERT_EQ(plan.fetch.size(), 2u);
    Put("mainapp/a.bndl_", "new"); // what the download queue writes
    Put("mainappraw/b.png_", "b");
    std::string error;
    ASSERT_TRUE(InstallUpdate(plan, server, P() + "/mainapp.txt", &error)) << error;
    EXPECT_EQ(Read("mainapp/a.bndl"), "new");
    EXPECT_EQ(Read("mainappraw/b.png"), "b");
    EXPECT_FALSE(Has("mainapp/a.bndl_"));
    EXPECT_EQ(Read("mainapp.txt"), server.Text());
    EXPECT_FALSE(PlanUpdate(server, ReadInstalledList(P() + "/mainapp.txt"), P()).Unfinished());
}

TEST_F(UpdatePlanTest, AFetchedFileWithAnotherDigestInstallsNothing) {
    Put("mainapp/a.bndl", "old");
    Put("mainapp.txt", "mainapp/a.bndl|" + Md5("old") + "\n");
    const auto server = Server({{"mainapp/a.bndl", "new"}, {"mainapp/b.bndl", "b"}});
    const auto plan = PlanUpdate(server, ReadInstalledList(P() + "/mainapp.txt"), P());
    Put("mainapp/a.bndl_", "new");
    Put("mainapp/b.bndl_", "tampered");
    std::string error;
    EXPECT_FALSE(InstallUpdate(plan, server, P() + "/mainapp.txt", &error));
    EXPECT_NE(error.find("mainapp/b.bndl_"), std::string::npos) << error;
    EXPECT_EQ(Read("mainapp/a.bndl"), "old");
    EXPECT_FALSE(Has("mainapp/b.bndl"));
    EXPECT_FALSE(Has("mainapp/b.bndl_")); // the bad copy is not kept for the next check
    EXPECT_EQ(Read("mainapp.txt"), "mainapp/a.bndl|" + Md5("old") + "\n");
}

TEST_F(UpdatePlanTest, AnInstallStoppedWhilePuttingFilesInPlaceIsFinishedByTheNextCheck) {
    const auto v1 = Server({{"mainapp/a.bndl", "a1"}, {"mainapp/b.bndl", "b1"}, {"mainapp/c.bndl", "c1"}});
    const auto v2 = Server({{"mainapp/a.bndl", "a2"}, {"mainapp/b.bndl", "b2"}, {"mainapp/c.bndl", "c2"}});
    Put("mainapp.txt", v1.Text());
    // The process died after a and b were renamed into place; c is still pending.
    Put("mainapp/a.bndl", "a2");
    Put("mainapp/b.bndl", "b2");
    Put("mainapp/c.bndl", "c1");
    Put("mainapp/c.bndl_", "c2");
    auto plan = PlanUpdate(v2, ReadInstalledList(P() + "/mainapp.txt"), P());
    EXPECT_TRUE(plan.fetch.empty());
    EXPECT_TRUE(plan.installedListStale);
    ASSERT_TRUE(plan.Unfinished());
    ASSERT_TRUE(InstallUpdate(plan, v2, P() + "/mainapp.txt"));
    EXPECT_EQ(Read("mainapp/c.bndl"), "c2");
    EXPECT_EQ(Read("mainapp.txt"), v2.Text());

    // Died after the last rename, before the version file: nothing pending, only the list is behind.
    Put("mainapp.txt", v1.Text());
    plan = PlanUpdate(v2, ReadInstalledList(P() + "/mainapp.txt"), P());
    EXPECT_TRUE(plan.finished.empty());
    ASSERT_TRUE(plan.Unfinished());
    ASSERT_TRUE(InstallUpdate(plan, v2, P() + "/mainapp.txt"));
    EXPECT_EQ(Read("mainapp.txt"), v2.Text());
    EXPECT_FALSE(PlanUpdate(v2, ReadInstalledList(P() + "/mainapp.txt"), P()).Unfinished());
}

} // namespace
