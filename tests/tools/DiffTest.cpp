/*
 * Publishes a small content tree, edits its sources, raises an app's version and publishes again
 * into the same output, then compares the two version files left there. The comparison is checked
 * both through DiffVersions and through the packer's command line. Edits must come before the
 * second publish, and the version must be raised with them, so that the old and new versions lie
 * side by side. The last test covers the exit statuses and output of the publish, package and diff
 * commands.
 */
#include "tests/tools/ContentFixture.h"
#include "tools/packer/Publisher.h"
#include "tools/packer/VersionDiff.h"

#include <gtest/gtest.h>

using namespace packer;
using testing_support::PatternBytes;
namespace fs = std::filesystem;

namespace {

class DiffTest : public testing_support::ContentTest {
protected:
    // Gives the place where publishing puts an app's version file, for example
    // android/production/12/mainapp.txt under out().
    fs::path VersionFile(int version, const std::string& app) const {
        return out() / "android/production" / std::to_string(version) / (app + ".txt");
    }
    // Edits content.json as text, so the spacing searched for must match the file exactly. The
    // from value must be the version now in the file: if the text isn't found, replace throws
    // std::out_of_range.
    void SetVersion(const std::string& app, int from, int to) {
        std::string text = testing_support::ReadFile(source() / "content.json");
        // mainapp's version is the first member of its own object, while another app's version
        // follows its quoted name, as in "room1", "version": 3.
        const std::string old = app == "mainapp" ? "\"mainapp\": {\"version\": " + std::to_string(from)
                                                 : "\"" + app + "\", \"version\": " + std::to_string(from);
        const std::string now = app == "mainapp" ? "\"mainapp\": {\"version\": " + std::to_string(to)
                                                 : "\"" + app + "\", \"version\": " + std::to_string(to);
        text.replace(text.find(old), old.size(), now);
        Source("content.json", text);
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void PublishAll() {
        const auto result = Publish(Load(), out());
        ASSERT_TRUE(result.ok) << result.error;
    }
    // On failure the error is recorded and an empty diff returned, so the caller's checks can
    // still run without dereferencing nothing.
    VersionDiff Diff(const fs::path& before, const fs::path& after) {
        std::string error;
        auto diff = DiffVersions(before, after, &error);
        EXPECT_TRUE(diff) << error;
        return diff ? *diff : VersionDiff{};
    }
};

// One file is altered, one added and one removed, so each list of the diff should hold exactly one
// entry.
TEST_F(DiffTest, ReportsAddedChangedAndRemovedFilesAndTheBytesToDownload) {
    PublishAll();
    Source("mainapp/bundles/comm.bndl", PatternBytes(71000, 9));
    Source("mainapp/bundles/new.bndl", PatternBytes(1234, 8));
    fs::remove(source() / "mainapp/bundles/pages/next.bndl");
    SetVersion("mainapp", 12, 13);
    PublishAll();

    const auto diff = Diff(VersionFile(12, "mainapp"), VersionFile(13, "mainapp"));
    EXPECT_EQ(diff.app, "mainapp");
    ASSERT_EQ(diff.added.size(), 1u);
    EXPECT_EQ(diff.added[0].path, "mainapp/new.bndl");
    EXPECT_EQ(diff.added[0].size, 1234u);
    ASSERT_EQ(diff.changed.size(), 1u);
    EXPECT_EQ(diff.changed[0].path, "mainapp/comm.bndl");
    EXPECT_EQ(diff.removed, std::vector<std::string>{"mainapp/pages/next.bndl"});
    // Added and changed files count at their full new size, 71000 + 1234 = 72234; the removed file
    // costs nothing.
    EXPECT_EQ(diff.downloadBytes, 71000u + 1234u);
    EXPECT_FALSE(diff.wholePack);

    const std::string report =
        Packer("diff '" + VersionFile(12, "mainapp").string() + "' '" + VersionFile(13, "mainapp").string() + "'", 0);
    for (const char* line : {"  + mainapp/new.bndl  1234\n", "  ~ mainapp/comm.bndl  71000\n",
                             "  - mainapp/pages/next.bndl\n", "to download: 2 files, 72234 bytes\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;

    // A version compared with itself has nothing to fetch.
    const auto same = Diff(VersionFile(13, "mainapp"), VersionFile(13, "mainapp"));
    EXPECT_TRUE(same.added.empty() && same.changed.empty() && same.removed.empty());
    EXPECT_EQ(same.downloadBytes, 0u);
}

TEST_F(DiffTest, ASubAppWithMoreThanThirtyFilesToFetchInstallsItsWholePack) {
    PublishAll();
    // Exactly thirty new files, the largest number here that is still fetched one by one.
    for (int i = 0; i < 30; ++i)
        Source("room1/bundles/part" + std::to_string(i) + ".bndl", PatternBytes(100, i));
    SetVersion("room1", 3, 4);
    PublishAll();
    EXPECT_FALSE(Diff(VersionFile(3, "room1"), VersionFile(4, "room1")).wholePack); // 30: file by file

    Source("room1/raw/extra.png", PatternBytes(100, 99));
    // Going from 4 to 6 leaves a gap in the numbers. The diff below starts at version 3, so it
    // counts the thirty parts and the extra image together: 31, one past the limit.
    SetVersion("room1", 4, 6);
    PublishAll();
    const auto diff = Diff(VersionFile(3, "room1"), VersionFile(6, "room1"));
    EXPECT_EQ(diff.added.size(), 31u);
    EXPECT_TRUE(diff.wholePack);
    // Must be fatal, because the next line dereferences the optional size.
    ASSERT_TRUE(diff.wholePackBytes);
    EXPECT_EQ(*diff.wholePackBytes, fs::file_size(VersionFile(6, "room1").parent_path() / "room1.zip"));
    EXPECT_NE(FormatDiff(diff).find("installs room1.zip whole instead"), std::string::npos) << FormatDiff(diff);
}

TEST_F(DiffTest, AListedFileMissingFromTheNewVersionIsAnError) {
    PublishAll();
    Source("mainapp/bundles/comm.bndl", "changed");
    SetVersion("mainapp", 12, 13);
    PublishAll();
    // The version file still lists this changed file, so the diff needs it and must report its
    // absence instead of leaving it out of the total.
    fs::remove(VersionFile(13, "mainapp").parent_path() / "mainapp/comm.bndl");
    std::string error;
    EXPECT_FALSE(DiffVersions(VersionFile(12, "mainapp"), VersionFile(13, "mainapp"), &error));
    EXPECT_NE(error.find("comm.bndl is listed but missing"), std::string::npos) << error;
}

TEST_F(DiffTest, CommandLine) {
    const std::string src = "'" + source().string() + "'";
    const std::string published = Packer("publish " + src + " -o '" + out().string() + "'", 0);
    EXPECT_NE(published.find("mainapp 12: "), std::string::npos) << published;
    EXPECT_EQ(published.find('\r'), std::string::npos); // no progress bar into a pipe
    EXPECT_TRUE(fs::exists(VersionFile(3, "room1")));

    const std::string packaged = Packer("package " + src + " -o '" + (out() / "pkg").string() + "' --platform ios", 0);
    EXPECT_NE(packaged.find("StreamingAssets/mainapp.txt"), std::string::npos) << packaged;
    EXPECT_TRUE(fs::exists(out() / "pkg/StreamingAssets/mainapp/comm.bndl"));
    // The packaged app carries its files unpacked, without the zip.
    EXPECT_FALSE(fs::exists(out() / "pkg/StreamingAssets/mainapp.zip"));

    for (const char* help : {"publish --help", "package --help", "diff --help"})
        EXPECT_NE(Packer(help, 0).find("Usage"), std::string::npos) << help;
    EXPECT_NE(Packer("publish --help", 0).find("docs/content.md"), std::string::npos);
    // Wrong usage, such as a missing argument or an unknown channel, exits with 2; a well-formed
    // command whose content can't be loaded exits with 1.
    Packer("publish", 2);
    Packer("publish " + src, 2);                                                       // no --out
    Packer("publish " + src + " -o x --channel staging", 2);                           // not a channel
    Packer("publish '" + out().string() + "' -o '" + (out() / "x").string() + "'", 1); // no content.json
    Packer("diff '" + VersionFile(12, "mainapp").string() + "'", 2);
}

} // namespace
