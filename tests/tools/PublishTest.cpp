/*
 * Publishes and packages a small content tree, then checks what was written, largely with the
 * runtime's own parsers, unpacker and update planner, so that both sides are held to one format. A
 * test first adjusts the source tree if it needs other content, then loads it and passes it to
 * Publish or Package, which write below out(). The loaded content is a separate step from the
 * files, so a test that changes the tree loads again. The last test stays with loading alone and
 * walks through content that must be refused.
 */
#include "runtime/config/AppConst.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/hotupdate/ZipUnpack.h"
#include "tests/tools/ContentFixture.h"
#include "tools/packer/Publisher.h"

#include <gtest/gtest.h>

#include <set>

using namespace packer;
using testing_support::ReadFile;
namespace fs = std::filesystem;

namespace {

// Paths are relative and use forward slashes, so they compare directly with those in a version
// file, and the set makes the order of the directory walk irrelevant. Folders are not listed: an
// empty one needs a check of its own.
std::set<std::string> FilesUnder(const fs::path& dir) {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), dir).generic_string());
    return files;
}

// A file that does not parse is recorded as a test failure and answered with an empty VersionFile,
// so callers can go on without checking. A caller's loop over the entries then runs zero times,
// but the test has already failed.
resident::VersionFile ReadVersionFile(const fs::path& file) {
    std::string error;
    auto parsed = resident::ParseVersionFile(ReadFile(file), &error);
    EXPECT_TRUE(parsed) << file << ": " << error;
    return parsed ? *parsed : resident::VersionFile{};
}

// Unpacks the packs into an empty data directory P, installs the version file beside them and answers what
// an update check against that version file would still fetch.
std::size_t FetchedAfterUnpacking(const std::vector<fs::path>& packs, const fs::path& versionFile, const fs::path& P,
                                  const std::string& app) {
    for (const auto& pack : packs)
        EXPECT_TRUE(resident::UnpackZip(pack.string(), P.string())) << pack;
    // The same file serves as the server's list and, once copied, as the installed list, so a
    // difference between the two lists cannot be what puts a file into the plan.
    fs::copy_file(versionFile, P / (app + ".txt"), fs::copy_options::overwrite_existing);
    const auto server = ReadVersionFile(versionFile);
    const auto plan =
        resident::PlanUpdate(server, resident::ReadInstalledList((P / (app + ".txt")).string()), {P.string(), app});
    EXPECT_FALSE(plan.Unfinished());
    return plan.fetch.size();
}

class PublishTest : public testing_support::ContentTest {
protected:
    // Fits only content loaded with the fixture's own platform and channel: version 12 gives
    // android/production/12 below out(). A test that overrides them has to spell out its path.
    fs::path Version(int version) const { return out() / "android" / "production" / std::to_string(version); }
    // Uses EXPECT rather than ASSERT because a function that returns a value cannot hold an
    // ASSERT; after a failed publish the test therefore goes on.
    PublishResult Run(const Content& content) {
        auto result = Publish(content, out(), [this](std::size_t done, std::size_t total, std::string_view) {
            steps_.emplace_back(done, total);
        });
        EXPECT_TRUE(result.ok) << result.error;
        return result;
    }
    // The (done, total) pairs in the order Publish reported them. Run appends without clearing, so
    // a test that publishes twice finds both runs here; googletest makes a new fixture object for
    // each test.
    std::vector<std::pair<std::size_t, std::size_t>> steps_;
};

TEST_F(PublishTest, WritesEachAppsFilesPacksAndVersionFileIntoItsVersionFolder) {
    Run(Load());
    // Installed paths differ from source paths: mainapp/bundles/comm.bndl becomes
    // mainapp/comm.bndl, and mainapp/bytes/HotLogic.dll.bytes becomes bytes/HotLogic.dll.bytes,
    // without the app's name. The vector comparison below checks the order too.
    const std::vector<std::string> mainFiles{"bytes/HotLogic.dll.bytes", "mainapp/comm.bndl", "mainapp/mainapp",
                                             "mainapp/pages/next.bndl", "mainappraw/icon.png"};
    const auto server = ReadVersionFile(Version(12) / "mainapp.txt");
    std::vector<std::string> listed;
    for (const auto& entry : server.files) {
        listed.emplace_back(entry.path);
        // Compares the listed digest with the published copy; the two ReadFile comparisons further
        // down tie published copies back to their sources.
        EXPECT_EQ(entry.digest, Md5sum(Version(12) / entry.path)) << entry.path;
    }
    EXPECT_EQ(listed, mainFiles); // sorted, the hidden file left out
    EXPECT_EQ(ReadFile(Version(12) / "mainapp/comm.bndl"), ReadFile(source() / "mainapp/bundles/comm.bndl"));
    EXPECT_EQ(ReadFile(Version(12) / "bytes/HotLogic.dll.bytes"),
              ReadFile(source() / "mainapp/bytes/HotLogic.dll.bytes"));

    // Sub-apps in the folders of their own versions, two of them sharing one.
    for (const auto& [app, version] : {std::pair{"room1", 3}, {"room3", 3}, {"level2", 5}})
        EXPECT_TRUE(fs::exists(Version(version) / (std::string(app) + ".txt"))) << app;
    // The exact text of a version file: one "path|md5" line per file, each ended by a newline. The
    // order is by bytes, so room1/ comes before room1raw/ because '/' sorts before 'r'.
    EXPECT_EQ(ReadFile(Version(3) / "room1.txt"),
              "room1/room1|" + Md5sum(source() / "room1/bundles/room1") + "\nroom1/room1_bg.bndl|" +
                  Md5sum(source() / "room1/bundles/room1_bg.bndl") + "\nroom1raw/voice/hello.ogg|" +
                  Md5sum(source() / "room1/raw/voice/hello.ogg") + "\n");

    // Every pack is a standard archive with truthful metadata.
    for (const auto& [app, version] : {std::pair{"mainapp", 12}, {"room1", 3}, {"room3", 3}, {"level2", 5}})
        for (auto kind : {resident::BytesFile, resident::ABFile, resident::RawFile}) {
            // Four apps times three kinds makes twelve packs, and each must exist even where the
            // app has no files of that kind. The metadata sits beside its pack under the pack's
            // full name plus .txt, as in mainapp.zip.txt.
            const fs::path pack = Version(version) / resident::PackName(app, kind);
            ExpectUnzipAccepts(pack);
            const auto meta = resident::ParseZipMeta(ReadFile(pack.string() + ".txt"));
            // Has to be an ASSERT, since the next lines dereference meta.
            ASSERT_TRUE(meta) << pack;
            EXPECT_EQ(meta->md5, Md5sum(pack));
            EXPECT_EQ(static_cast<std::uintmax_t>(meta->size), fs::file_size(pack));
        }

    // The three packs hold exactly what the version file lists, each pack its own folder.
    testing_support::TempDir P;
    EXPECT_EQ(FetchedAfterUnpacking(
                  {Version(12) / "mainappbytes.zip", Version(12) / "mainapp.zip", Version(12) / "mainappraw.zip"},
                  Version(12) / "mainapp.txt", P.path(), "mainapp"),
              0u);
    testing_support::TempDir room;
    ASSERT_TRUE(resident::UnpackZip((Version(3) / "room1.zip").string(), room.str()));
    // room1 also has a raw file, room1raw/voice/hello.ogg; its absence here shows that the bundles
    // pack keeps to its own folder.
    EXPECT_EQ(FilesUnder(room.path()), (std::set<std::string>{"room1/room1", "room1/room1_bg.bndl"}));
    // A sub-app without raw files still gets its folder from the raw pack.
    testing_support::TempDir level;
    ASSERT_TRUE(resident::UnpackZip((Version(5) / "level2raw.zip").string(), level.str()));
    // FilesUnder would show nothing for an empty folder, hence the direct question.
    EXPECT_TRUE(fs::is_directory(level.path() / "level2raw"));

    // Guards back(), which is undefined on an empty vector. The last report must be a complete
    // one, such as 9 of 9.
    ASSERT_FALSE(steps_.empty());
    EXPECT_EQ(steps_.back().first, steps_.back().second);
}

// The values given to Load win over those in content.json, and only the chosen platform's folder
// is written.
TEST_F(PublishTest, PlatformAndChannelCanBeChosenOnTheCommandLine) {
    Run(Load({"ios", "test"}));
    EXPECT_TRUE(fs::exists(out() / "ios/test/12/mainapp.txt"));
    EXPECT_FALSE(fs::exists(out() / "android"));
}

TEST_F(PublishTest, TheSameContentGivesTheSamePacks) {
    Run(Load());
    // The metadata holds the pack's MD5 and size, so comparing this small text stands in for
    // comparing the packs byte by byte.
    const std::string before = ReadFile(Version(12) / "mainapp.zip.txt");
    // Zip entries have a field for the modification time. Moving a source file back by thirty
    // hours would change that field, and with it the MD5, if the file's own time went into the
    // pack.
    fs::last_write_time(source() / "mainapp/bundles/comm.bndl",
                        fs::file_time_type::clock::now() - std::chrono::hours(30));
    Run(Load());
    EXPECT_EQ(ReadFile(Version(12) / "mainapp.zip.txt"), before);
}

TEST_F(PublishTest, AndroidPackageHoldsTheBuiltInPacksAndTheLaunchConfiguration) {
    // A built-in sub-app ships its bundles pack only: what else it has would be listed but not shipped.
    const auto refused = Package(Load(), out());
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("room1 ships only its bundles, but its version file would list "
                                 "room1raw/voice/hello.ogg"),
              std::string::npos)
        << refused.error;
    // The refusal must come before room1's version file is written, or the package would hold a
    // list that its packs cannot satisfy.
    EXPECT_FALSE(fs::exists(out() / "StreamingAssets/room1.txt"));
    // With the raw folder gone, room1's version file lists bundles only, which is what its one
    // pack delivers. The content is loaded again below to take this in.
    fs::remove_all(source() / "room1/raw");

    auto result = Package(Load(), out());
    ASSERT_TRUE(result.ok) << result.error;
    const fs::path assets = out() / "StreamingAssets";
    // The main app's code pack is named bytes.zip here, while publishing names it
    // mainappbytes.zip. level2 is missing because it is not built in, and the packs' .zip.txt
    // metadata is not shipped.
    EXPECT_EQ(FilesUnder(assets),
              (std::set<std::string>{"config.json", "mainapp.txt", "bytes.zip", "mainapp.zip", "mainappraw.zip",
                                     "room1.txt", "room1.zip", "room3.txt", "room3.zip"}));
    for (const char* pack : {"bytes.zip", "mainapp.zip", "mainappraw.zip", "room1.zip", "room3.zip"})
        ExpectUnzipAccepts(assets / pack);

    // The getters below are static and answer from the configuration set here, so this has to come
    // before them.
    resident::AppConst::SetConfig(ReadFile(assets / "config.json"));
    EXPECT_FALSE(resident::AppConst::DebugMode());
    EXPECT_TRUE(resident::AppConst::UpdateMode());
    EXPECT_EQ(resident::AppConst::wrapVersion(), 12);
    EXPECT_EQ(resident::AppConst::resVersion(), 4);
    EXPECT_EQ(resident::AppConst::timeOut(), 10);
    // The lists for both platforms are filled, although this package is built for android only.
    EXPECT_EQ(resident::AppConst::getAndroidLocalPro(), "room1,room3");
    EXPECT_EQ(resident::AppConst::getIosLocalPro(), "room1,room3");
    // Names and versions are parallel lists: level2 stands second in both, with version 5. Unlike
    // the two lists above, these include the sub-app that is not built in.
    EXPECT_EQ(resident::AppConst::getSubAppName(), (std::vector<std::string>{"room1", "level2", "room3"}));
    EXPECT_EQ(resident::AppConst::getSubAppVersion(), (std::vector<std::int32_t>{3, 5, 3}));

    // First-run extraction of the three packs leaves nothing for the update check to fetch.
    ASSERT_TRUE(Publish(Load(), out() / "tree").ok);
    // The version file in the package must equal the published one byte for byte, so that a fresh
    // install starts from the list the server has for that version.
    EXPECT_EQ(ReadFile(assets / "mainapp.txt"), ReadFile(out() / "tree/android/production/12/mainapp.txt"));
    testing_support::TempDir P;
    EXPECT_EQ(FetchedAfterUnpacking({assets / "bytes.zip", assets / "mainapp.zip", assets / "mainappraw.zip"},
                                    assets / "mainapp.txt", P.path(), "mainapp"),
              0u);
    // Goes into the directory that already holds the main app's files, as on a device where both
    // are installed.
    ASSERT_TRUE(resident::UnpackZip((assets / "room1.zip").string(), P.str()));
    for (const auto& entry : ReadVersionFile(assets / "room1.txt").files) // everything it lists is shipped
        EXPECT_EQ(entry.digest, Md5sum(P.path() / entry.path)) << entry.path;
}

// Here the files lie loose in the assets folder, with no zip at all. room1 keeps its raw file,
// which the android package refuses, because each listed file is shipped as it is.
TEST_F(PublishTest, IosPackageHoldsTheFilesUnpacked) {
    auto result = Package(Load({"ios", "test"}), out());
    ASSERT_TRUE(result.ok) << result.error;
    const fs::path assets = out() / "StreamingAssets";
    EXPECT_EQ(FilesUnder(assets),
              (std::set<std::string>{"config.json", "mainapp.txt", "bytes/HotLogic.dll.bytes", "mainapp/comm.bndl",
                                     "mainapp/mainapp", "mainapp/pages/next.bndl", "mainappraw/icon.png", "room1.txt",
                                     "room1/room1", "room1/room1_bg.bndl", "room1raw/voice/hello.ogg", "room3.txt",
                                     "room3/room3"}));
    resident::AppConst::SetConfig(ReadFile(assets / "config.json"));
    EXPECT_TRUE(resident::AppConst::DebugMode()); // the test channel
    const auto server = ReadVersionFile(assets / "mainapp.txt");
    for (const auto& entry : server.files)
        EXPECT_EQ(entry.digest, Md5sum(assets / entry.path)) << entry.path;
}

// The first description has a sub-app but no package settings, the second has the settings but no
// sub-app. Neither attempt may leave an output folder behind.
TEST_F(PublishTest, APackageNeedsItsSettingsAndASubApp) {
    Source("content.json", R"({"platform": "android", "channel": "production", "mainapp": {"version": 1},
                               "subapps": [{"name": "room1", "version": 1}]})");
    EXPECT_NE(Package(Load(), out()).error.find("\"package\""), std::string::npos);
    Source("content.json", R"({"platform": "android", "channel": "production", "mainapp": {"version": 1},
                               "package": {"resVersion": 1, "timeOut": 5}})");
    EXPECT_NE(Package(Load(), out()).error.find("sub-app"), std::string::npos);
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(PublishTest, RefusesContentTheDevicesCouldNotInstall) {
    const std::string good = ReadFile(source() / "content.json");
    // Replaces the first occurrence of `from` in the good description. `from` must occur there:
    // otherwise find gives npos and replace throws std::out_of_range.
    auto with = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // A case changes the description, adds a file or does both. For example, renaming "level2" to
    // "room1" makes room1 appear twice, while mainappraw needs the new name as well as a folder of
    // that name before it collides with the main app's raw folder.
    const struct {
        std::string description; // empty: the good one
        // Path below source(), empty when the case adds no file.
        std::string extraFile;
        // Part of the message expected, so that each case fails for its own reason and not merely
        // somehow.
        std::string error;
    } cases[] = {
        {"{", "", "content.json:1:2: syntax error"},
        {with("\"channel\"", "\"colour\": 1, \"channel\""), "", "content.json: unknown setting colour"},
        {with("\"production\"", "1"), "", "content.json: channel must be a text"},
        {with("\"android\"", "\"windows\""), "", "\"platform\" must be android or ios"},
        {with("{\"version\": 12}", "{}"), "", "mainapp.version is missing"},
        {with("\"version\": 12", "\"version\": 0"), "", "mainapp.version must be 1 or more"},
        {with("\"version\": 12", "\"version\": \"12\""), "", "mainapp.version must be a whole number"},
        {with("\"room1\"", "\"Room1\""), "", "lower-case letters"},
        {with("\"level2\"", "\"room1\""), "", "listed twice"},
        {with("\"level2\"", "\"room9\""), "", "room9 is missing"},
        {with("\"level2\"", "\"bytes\""), "", "cannot name an app"},
        {"", "room1/bundle/x.bndl", "holds only bundles/, raw/ and bytes/"},
        {"", "room1/raw/a b.png", "cannot be listed"},
        {"", "room1/raw/a|b.png", "cannot be listed"},
        {"", "room1/raw/a?.png", "cannot be listed"},
        {"", "room1/bytes/HotLogic.dll.bytes", "both install bytes/HotLogic.dll.bytes"},
        {"", "mainapp/raw/icon.png_", "would be overwritten by the fetched copy"},
        {with("\"level2\"", "\"mainappraw\""), "mainappraw/bundles/x", "both fill mainappraw/"},
    };
    for (const auto& c : cases) {
        // Written anew for each case, so that a change made by one case does not reach the next.
        Source("content.json", c.description.empty() ? good : c.description);
        if (!c.extraFile.empty())
            Source(c.extraFile, "x");
        std::string error;
        EXPECT_FALSE(LoadContent(source(), {}, &error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << "expected \"" << c.error << "\", got \"" << error << '"';
        if (c.extraFile.empty())
            continue;
        fs::remove(source() / c.extraFile); // with the folders made for it
        // Walks upwards while the folders are empty. After room1/bundle/x.bndl it removes
        // room1/bundle and stops at room1, which has other content; after mainappraw/bundles/x it
        // removes both folders and ends at the empty parent path, before source() itself. A folder
        // left behind could make later cases fail for the wrong reason.
        for (fs::path folder = fs::path(c.extraFile).parent_path(); !folder.empty() && fs::is_empty(source() / folder);
             folder = folder.parent_path())
            fs::remove(source() / folder);
    }
    Source("content.json", good);
    std::string error;
    // The restored tree must load, which shows that the refusals came from the cases and that the
    // clean-up was complete.
    EXPECT_TRUE(LoadContent(source(), {}, &error)) << error;
    // The link's target exists and is a valid raw folder, so the refusal is about the link and not
    // about what it leads to.
    fs::create_directory_symlink(source() / "mainapp/raw", source() / "room1/raw/linked");
    EXPECT_FALSE(LoadContent(source(), {}, &error));
    EXPECT_NE(error.find("links to folders"), std::string::npos) << error;
}

} // namespace
