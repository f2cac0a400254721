// The real player against a content server whose version 2 is altered the ways the install must withstand:
// a listed name that collides with the earlier pending-copy scheme, a path the main app does not own, a
// listed file where the device has a folder.
#include "engine/hotcode/Signature.h"
#include "engine/io/Files.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "tests/common/ContentSite.h"
#include "tests/e2e/PlayerRun.h"
#include "tools/content-server/ContentServer.h"

#include <gmock/gmock.h>

#include <functional>
#include <gtest/gtest.h>
#include <span>

namespace fs = std::filesystem;
using e2e::Launch;
using e2e::PlayerRun;
using testing::Contains;
using testing::Pair;

namespace {

// Relative to the server tree's root and without a leading slash, so that it joins onto root();
// the signing test passes the version file's path to SignContent in the same form.
constexpr const char* kVersion2 = "android/production/2";

// The two numbers tell apart what a launch can get wrong: the content version shows which module
// ran, and the visit shows whether the device's store was kept. GameLogicRan(2, 1) ends in
// "content version 2, visit 1", the first launch of a device that took the update.
std::string GameLogicRan(int contentVersion, int visit) {
    return "NextPage>>> the game logic runs: content version " + std::to_string(contentVersion) + ", visit " +
           std::to_string(visit);
}

// The sample's server tree, copied so that a test may change it, on a content server.
class AlteredServer {
public:
    // The copy comes first: it creates root(), and the server is then started on the finished
    // tree. The sample itself is never written to, so tests do not affect each other.
    AlteredServer() {
        fs::copy(e2e::SampleServer(), root(), fs::copy_options::recursive);
        server_ = std::make_unique<content_server::ContentServer>(root());
    }
    fs::path root() const { return dir_.path() / "server"; }
    std::string address() const { return server_->address(); }
    // Lists one more file in version 2's main-app version file, and puts it beside the others.
    void List(const std::string& path, const std::string& bytes) {
        // The digest listed below is taken from these same bytes, so file and line agree, and a
        // refusal is about the name or the signature and not about a bad download.
        testing_support::WriteFile(root() / kVersion2 / path, bytes);
        const fs::path versionFile = root() / kVersion2 / "mainapp.txt";
        const std::string text = engine::ReadFile(versionFile).value_or("");
        // List("data.db", ...) appends the line "data.db|" plus the digest. The old text has to
        // end in a newline, or the new entry would run into the last one.
        ASSERT_TRUE(engine::WriteFileAtomic(versionFile, text + path + "|" + resident::Util::md5(bytes) + "\n"));
    }
    // Replaces a file version 2 lists, and its line's digest: the version file stays consistent.
    void Replace(const std::string& path, const std::string& bytes) {
        testing_support::WriteFile(root() / kVersion2 / path, bytes);
        const fs::path versionFile = root() / kVersion2 / "mainapp.txt";
        std::string text = engine::ReadFile(versionFile).value_or("");
        // The bar is part of the search so that "bytes/HotLogic.dll.bytes" finds its own line and
        // not that of "bytes/HotLogic.dll.bytes.sig". The first match is taken, so path must not
        // also be the tail of a longer path listed earlier.
        const auto line = text.find(path + "|");
        ASSERT_NE(line, std::string::npos) << path;
        // An MD5 digest is 32 hex digits and is overwritten in place. For
        // "bytes/HotLogic.dll.bytes", 24 characters long, the digest starts 25 characters after
        // the line's beginning; the rest of the file does not move.
        text.replace(line + path.size() + 1, 32, resident::Util::md5(bytes));
        ASSERT_TRUE(engine::WriteFileAtomic(versionFile, text));
    }
    // A missing file gives a text of its own instead of an empty string, so a comparison with an
    // empty installed file cannot pass by accident.
    std::string Served(const std::string& path) const {
        return engine::ReadFile(root() / kVersion2 / path).value_or("not on the server");
    }
    // Content files and packs asked for (version files and the services' configuration aside).
    std::size_t FilesFetched() const {
        // Counts requests, not distinct files: a file asked for twice adds 2. Tests take the
        // number after one launch and expect it unchanged after the next.
        std::size_t n = 0;
        for (const auto& request : server_->Requests())
            n += request.path.starts_with("/android/") && !request.path.ends_with(".txt");
        return n;
    }

private:
    // Declared before server_ because members are destroyed in reverse order: the server goes
    // first, then the directory it serves from.
    testing_support::TempDir dir_;
    std::unique_ptr<content_server::ContentServer> server_;
};

// Both contents are compared, since an install that used name plus underscore for files of its own
// could leave one of the two with the other's bytes, or remove it.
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

    // Taken between the launches. The second launch must leave it as it is: an entry whose file
    // was missing or had the wrong digest would bring another update_start and another fetch.
    const auto fetched = server.FilesFetched();
    const Launch second = run.Run();
    EXPECT_TRUE(second.Logged(GameLogicRan(2, 2))) << second.output;
    EXPECT_FALSE(second.Sent("update_start"));
    EXPECT_EQ(server.FilesFetched(), fetched);
}

// One line the main app may not write fails the whole update, not just that line. The launch still
// exits 0 and runs version 1 from the built-in packs.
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
    // Version 2 also brings a changed module, which would have been counted here, so zero shows
    // that the list was refused before the downloads began.
    EXPECT_EQ(server.FilesFetched(), 0u);
    // The game logic counts its visits in the store: a replaced store would start again from 1.
    const Launch second = run.Run();
    // The server still lists data.db, so this launch stays on version 1 as well; only the visit
    // goes up.
    EXPECT_TRUE(second.Logged(GameLogicRan(1, 2))) << second.output;
}

TEST(PlayerInstall, AListedFileWhereTheDeviceHasAFolderLeavesTheOldVersionWhole) {
    AlteredServer server;
    PlayerRun run;
    run.ServeFrom(server.address());
    // Offline for the first launch only, so that the device settles on version 1 while the server
    // already offers version 2.
    run.settings()["internet"] = false;
    ASSERT_EQ(run.Run().status, 0); // version 1, from the built-in packs
    // Read before the folder is made and compared after the failed update: the device's own list
    // must still be version 1's.
    const auto installed = engine::ReadFile(run.data() / "mainapp.txt");
    // Version 2 changes news.txt, which on this device is a folder.
    fs::remove(run.data() / "mainappraw/news.txt");
    // The file inside makes the folder one with something to lose: an update that cleared the
    // folder away to make room for news.txt would take kept.txt with it.
    testing_support::WriteFile(run.data() / "mainappraw/news.txt/kept.txt", "kept");
    run.settings()["internet"] = true;
    const Launch update = run.Run();
    EXPECT_EQ(update.status, 0) << update.output;
    EXPECT_TRUE(update.Logged("news.txt is a folder on the device")) << update.output;
    // Version 1 with visit 2: the old module ran again, on the same store as the offline launch.
    EXPECT_TRUE(update.Logged(GameLogicRan(1, 2))) << update.output;
    EXPECT_EQ(engine::ReadFile(run.data() / "mainapp.txt"), installed);
    EXPECT_EQ(engine::ReadFile(run.data() / "mainappraw/news.txt/kept.txt"), "kept");
    // Nothing else of version 2 was put in place beside the old files.
    for (const auto& [path, digest] : resident::ReadInstalledList((run.data() / "mainapp.txt").string()))
        if (path != "mainappraw/news.txt") {
            // The list is still version 1's, so a version 2 file moved in before the failure would
            // not match its digest here. news.txt is left out because the test itself turned it
            // into a folder.
            EXPECT_EQ(resident::Util::md5file((run.data() / path).string()), digest) << path;
        }
}

// The files the broken pack should have supplied come from the server instead, in the same update
// that brings version 2.
TEST(PlayerInstall, ABuiltInPackThatDoesNotUnpackCostsOneUpdateAndTheNextLaunchFetchesNothing) {
    AlteredServer server;
    PlayerRun run;
    run.ServeFrom(server.address());
    const fs::path pack = run.package() / "StreamingAssets/mainappraw.zip";
    const auto whole = engine::ReadFile(pack);
    ASSERT_TRUE(whole);
    // A zip keeps its central directory at the end, so the first half is an archive that is there
    // but cannot be opened in the usual way.
    ASSERT_TRUE(engine::WriteFileAtomic(pack, whole->substr(0, whole->size() / 2)));
    const Launch first = run.Run();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(first.Logged("built-in packs that did not unpack, whose files the next update fetches: mainappraw.zip"))
        << first.output;
    EXPECT_TRUE(first.Logged(GameLogicRan(2, 1))) << first.output;
    // Compared as parsed entries: the device must list all that version 2 lists, with the same
    // digests, or the next launch would find something to fetch.
    EXPECT_EQ(resident::ReadInstalledList((run.data() / "mainapp.txt").string()),
              resident::ReadInstalledList((server.root() / kVersion2 / "mainapp.txt").string()));

    const auto fetched = server.FilesFetched();
    const Launch second = run.Run();
    EXPECT_TRUE(second.Logged(GameLogicRan(2, 2))) << second.output;
    // A pack that failed once must not make the player start the extraction over on each launch.
    EXPECT_FALSE(second.Logged("CopyFile:")) << "the built-in packs were extracted again";
    EXPECT_EQ(server.FilesFetched(), fetched);
}

// Code an update brings is checked as the loader will check it, before anything is put in place: the update
// fails and the working module keeps loading.
TEST(PlayerInstall, CodeThatWouldNotLoadIsRefusedBeforeItIsInstalled) {
    const std::string module = "bytes/HotLogic.dll.bytes";
    // Read from the untouched sample. value() throws when the file is missing, so the test fails
    // there and does not go on with an empty module.
    const std::string version1Module = engine::ReadFile(e2e::SampleServer() / "android/production/1" / module).value();
    const std::string version1Signature =
        engine::ReadFile(e2e::SampleServer() / "android/production/1" / (module + ".sig")).value();
    // alter changes the server between the two launches of a case; refusal is text the second
    // launch must log.
    const struct {
        const char* what;
        std::function<void(AlteredServer&)> alter;
        const char* refusal;
    } cases[] = {
        {"a byte of the module flipped",
         [&](AlteredServer& server) {
             std::string bytes = server.Served(module);
             // Flips the lowest bit of one byte. Replace then lists the new digest, so the
             // download itself checks out and only the signature can give the change away.
             bytes[bytes.size() / 2] ^= 0x01;
             server.Replace(module, bytes);
         },
         "HotLogic.dll.bytes: the module's signature does not verify: refused"},
        {"the signature cut",
         [&](AlteredServer& server) { server.Replace(module + ".sig", server.Served(module + ".sig").substr(0, 40)); },
         "HotLogic.dll.bytes"},
        {"an older release, validly signed",
         [&](AlteredServer& server) {
             // Module and signature are replaced together, so the signature verifies and the
             // release number alone, 1 against the 2 already loaded, is the ground for refusal.
             server.Replace(module, version1Module);
             server.Replace(module + ".sig", version1Signature);
         },
         "the module's release 1 is older than release 2, which this device has loaded: refused"},
    };
    for (const auto& c : cases) {
        // A new server and a new device for each case, since an alteration and the recorded
        // release would otherwise carry over.
        AlteredServer server;
        PlayerRun run;
        run.ServeFrom(server.address());
        // This launch has to load release 2 first: without it the device would have no newer
        // release to hold the older module against.
        ASSERT_EQ(run.Run().status, 0) << c.what; // version 2, release 2
        const auto installed = engine::ReadFile(run.data() / module);
        // The version number stays 2; it is the changed digests in the version file that make the
        // second launch update.
        c.alter(server);
        const Launch launch = run.Run();
        EXPECT_EQ(launch.status, 0) << c.what << launch.output;
        EXPECT_TRUE(launch.Logged(c.refusal)) << c.what << launch.output;
        EXPECT_THAT(launch.Params("resource_loading_finish"), Contains(Pair("update_status", "failed"))) << c.what;
        EXPECT_EQ(engine::ReadFile(run.data() / module), installed) << c.what;
        EXPECT_TRUE(launch.Logged(GameLogicRan(2, 2))) << c.what << launch.output;
    }
}

// With contentKey set, the version file is used only with the studio's signature beside it.
TEST(PlayerInstall, WithAContentKeyOnlyASignedVersionFileIsUsed) {
    // A new pair for each run of the test; the player is given only the public half, through
    // contentKey.
    const auto studio = engine::GenerateKeyPair();
    const std::string path = std::string(kVersion2) + "/mainapp.txt";
    // Signs the version file as it stands on the server at that moment. The path goes into
    // SignContent along with the bytes, and the signature is written raw, not as hex, to
    // mainapp.txt.sig.
    const auto sign = [&](AlteredServer& server, const engine::PrivateKey& key) {
        const std::string body = engine::ReadFile(server.root() / path).value();
        const auto signature = resident::SignContent(
            key, path, std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()), {1, "mainapp"});
        testing_support::WriteFile(server.root() / (path + ".sig"),
                                   std::string(reinterpret_cast<const char*>(signature.data()), signature.size()));
    };
    const struct {
        const char* what;
        std::function<void(AlteredServer&)> serve;
        bool accepted;
    } cases[] = {
        {"signed", [&](AlteredServer& server) { sign(server, studio.privateKey); }, true},
        {"altered after signing",
         [&](AlteredServer& server) {
             // Signing has to come before List: the other way round the signature would cover the
             // extra line and the file would be accepted.
             sign(server, studio.privateKey);
             server.List("mainappraw/extra.txt", "not the studio's");
         },
         false},
        {"signed by another key", [&](AlteredServer& server) { sign(server, engine::GenerateKeyPair().privateKey); },
         false},
        {"unsigned", [](AlteredServer&) {}, false},
    };
    for (const auto& c : cases) {
        AlteredServer server;
        c.serve(server);
        PlayerRun run;
        run.ServeFrom(server.address());
        run.settings()["contentKey"] = engine::ToHex(studio.publicKey);
        const Launch launch = run.Run();
        EXPECT_EQ(launch.status, 0) << c.what << launch.output;
        // A refused version file does not stop the launch: version 2 runs when it is accepted, the
        // built-in version 1 when not. The visit is 1 each time because each case has a device of
        // its own.
        EXPECT_TRUE(launch.Logged(GameLogicRan(c.accepted ? 2 : 1, 1))) << c.what << launch.output;
        // Checks both directions: a refusal must log a line that names the version file, and an
        // accepted file must log none.
        EXPECT_EQ(launch.Logged("android/production/2/mainapp.txt: "), !c.accepted) << c.what;
        EXPECT_FALSE(fs::exists(run.data() / "mainappraw/extra.txt")) << c.what;
    }
}

} // namespace
