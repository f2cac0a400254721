// The real player against a content server whose version 2 is altered the ways the install must withstand:
// a listed name that collides with the earlier pending-copy scheme, a path the main app does not own, a
// listed file where the device has a folder.
#include "engine/io/Files.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "tests/common/ContentSite.h"
#include "tests/e2e/PlayerRun.h"
#include "tools/content-server/ContentServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using e2e::Launch;
using e2e::PlayerRun;
using testing::Contains;
using testing::Pair;

namespace {

constexpr const char* kVersion2 = "android/production/2";

std::string GameLogicRan(int contentVersion, int visit) {
    return "NextPage>>> the game logic runs: content version " + std::to_string(contentVersion) + ", visit " +
           std::to_string(visit);
}

// The sample's server tree, copied so that a test may change it, on a content server.
class AlteredServer {
public:
    AlteredServer() {
        fs::copy(e2e::SampleServer(), root(), fs::copy_options::recursive);
        server_ = std::make_unique<content_server::ContentServer>(root());
    }
    fs::path root() const { return dir_.path() / "server"; }
    std::string address() const { return server_->address(); }
    // Lists one more file in version 2's main-app version file, and puts it beside the others.
    void List(const std::string& path, const std::string& bytes) {
        testing_support::WriteFile(root() / kVersion2 / path, bytes);
        const fs::path versionFile = root() / kVersion2 / "mainapp.txt";
        const std::string text = engine::ReadFile(versionFile).value_or("");
        ASSERT_TRUE(engine::WriteFileAtomic(versionFile, text + path + "|" + resident::Util::md5(bytes) + "\n"));
    }
    std::string Served(const std::string& path) const {
        return engine::ReadFile(root() / kVersion2 / path).value_or("not on the server");
    }
    // Content files and packs asked for (version files and the services' configuration aside).
    std::size_t FilesFetched() const {
        std::size_t n = 0;
        for (const auto& request : server_->Requests())
            n += request.path.starts_with("/android/") && !request.path.ends_with(".txt");
        return n;
    }

private:
    testing_support::TempDir dir_;
    std::unique_ptr<content_server::ContentServer> server_;
};

TEST(PlayerInstall, AListedNameEndingInAnUnderscoreIsInstalledBesideItsNamesake) {
    AlteredServer server;
    server.List("mainappraw/news.txt_", "the underscore file");
    PlayerRun run;
    run.ServeFrom(server.address());
    const Launch first = run.Run();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(first.Logged(GameLogicRan(2, 1))) << first.output;
    EXPECT_EQ(engine::ReadFile(run.data() / "mainappraw/news.txt"), server.Served("mainappraw/news.txt"));
    EXPECT_EQ(engine::ReadFile(run.data() / "mainappraw/news.txt_"), "the underscore file");

    const auto fetched = server.FilesFetched();
    const Launch second = run.Run();
    EXPECT_TRUE(second.Logged(GameLogicRan(2, 2))) << second.output;
    EXPECT_FALSE(second.Sent("update_start"));
    EXPECT_EQ(server.FilesFetched(), fetched);
}

TEST(PlayerInstall, AVersionFileNamingTheStoreFailsTheUpdateAndTheStoreKeepsWorking) {
    AlteredServer server;
    server.List("data.db", "not a database");
    PlayerRun run;
    run.ServeFrom(server.address());
    const Launch first = run.Run();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(first.Logged("\"data.db\" is not mainapp's to write")) << first.output;
    EXPECT_TRUE(first.Logged(GameLogicRan(1, 1))) << first.output;
    EXPECT_THAT(first.Params("resource_loading_finish"), Contains(Pair("update_status", "failed")));
    EXPECT_EQ(server.FilesFetched(), 0u);
    // The game logic counts its visits in the store: a replaced store would start again from 1.
    const Launch second = run.Run();
    EXPECT_TRUE(second.Logged(GameLogicRan(1, 2))) << second.output;
}

TEST(PlayerInstall, AListedFileWhereTheDeviceHasAFolderLeavesTheOldVersionWhole) {
    AlteredServer server;
    PlayerRun run;
    run.ServeFrom(server.address());
    run.settings()["internet"] = false;
    ASSERT_EQ(run.Run().status, 0); // version 1, from the built-in packs
    const auto installed = engine::ReadFile(run.data() / "mainapp.txt");
    // Version 2 changes news.txt, which on this device is a folder.
    fs::remove(run.data() / "mainappraw/news.txt");
    testing_support::WriteFile(run.data() / "mainappraw/news.txt/kept.txt", "kept");
    run.settings()["internet"] = true;
    const Launch update = run.Run();
    EXPECT_EQ(update.status, 0) << update.output;
    EXPECT_TRUE(update.Logged("news.txt is a folder on the device")) << update.output;
    EXPECT_TRUE(update.Logged(GameLogicRan(1, 2))) << update.output;
    EXPECT_EQ(engine::ReadFile(run.data() / "mainapp.txt"), installed);
    EXPECT_EQ(engine::ReadFile(run.data() / "mainappraw/news.txt/kept.txt"), "kept");
    // Nothing else of version 2 was put in place beside the old files.
    for (const auto& [path, digest] : resident::ReadInstalledList((run.data() / "mainapp.txt").string()))
        if (path != "mainappraw/news.txt") {
            EXPECT_EQ(resident::Util::md5file((run.data() / path).string()), digest) << path;
        }
}

TEST(PlayerInstall, ABuiltInPackThatDoesNotUnpackCostsOneUpdateAndTheNextLaunchFetchesNothing) {
    AlteredServer server;
    PlayerRun run;
    run.ServeFrom(server.address());
    const fs::path pack = run.package() / "StreamingAssets/mainappraw.zip";
    const auto whole = engine::ReadFile(pack);
    ASSERT_TRUE(whole);
    ASSERT_TRUE(engine::WriteFileAtomic(pack, whole->substr(0, whole->size() / 2)));
    const Launch first = run.Run();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(first.Logged("built-in packs that did not unpack, whose files the next update fetches: mainappraw.zip"))
        << first.output;
    EXPECT_TRUE(first.Logged(GameLogicRan(2, 1))) << first.output;
    EXPECT_EQ(resident::ReadInstalledList((run.data() / "mainapp.txt").string()),
              resident::ReadInstalledList((server.root() / kVersion2 / "mainapp.txt").string()));

    const auto fetched = server.FilesFetched();
    const Launch second = run.Run();
    EXPECT_TRUE(second.Logged(GameLogicRan(2, 2))) << second.output;
    EXPECT_FALSE(second.Logged("CopyFile:")) << "the built-in packs were extracted again";
    EXPECT_EQ(server.FilesFetched(), fetched);
}

} // namespace
