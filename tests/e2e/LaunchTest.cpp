// The desktop player booting the sample game, end to end: extraction, update, hand-over to the signed game
// logic, and the ways a launch goes wrong, against content-server and nginx.
#include "engine/core/Text.h"
#include "engine/io/Files.h"
#include "runtime/platform/Util.h"
#include "tests/common/Command.h"
#include "tests/e2e/Nginx.h"
#include "tests/e2e/PlayerRun.h"
#include "tools/content-server/ContentServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace fs = std::filesystem;
using e2e::Launch;
using e2e::PlayerRun;
using testing::Contains;
using testing::Key;
using testing::Not;
using testing::Pair;

namespace {

// Also the beginning of kWithoutGameLogic, so this text alone does not prove that the game logic
// ran. ExpectHandedOver therefore asks for exit status 0 and the game logic's own line too.
constexpr const char* kHandedOver = "player: the next page is up";
constexpr const char* kWithoutGameLogic = "player: the next page is up without its game logic";
constexpr const char* kLoadingFinish = "resource_loading_finish";
// Written as a request path, with the leading slash. Its content differs between versions 1 and 2,
// so the installed copy tells which version is in place.
constexpr const char* kChangedFile = "/android/production/2/mainappraw/news.txt";

std::string GameLogicRan(int contentVersion, int visit) {
    return "NextPage>>> the game logic runs: content version " + std::to_string(contentVersion) + ", visit " +
           std::to_string(visit);
}

// The leading slash has to go: joining an absolute path onto another with / drops the left side,
// and "/android/..." would be read from the root of the disk. A missing file gives a text that
// matches no installed content.
std::string ServerFile(const std::string& path) {
    return engine::ReadFile(e2e::SampleServer() / path.substr(1)).value_or("not on the server");
}

// The launch handed over to the game logic of the given content version.
void ExpectHandedOver(const Launch& launch, int contentVersion, int visit = 1) {
    // Status 0 stands for a next page with its game logic; a launch whose module was refused
    // reaches the page too, but exits 3.
    EXPECT_EQ(launch.status, 0) << launch.output;
    EXPECT_TRUE(launch.Logged(kHandedOver));
    EXPECT_TRUE(launch.Logged(GameLogicRan(contentVersion, visit))) << launch.output;
}

enum class ServerKind { ContentServer, Nginx };

// The sample's server tree on one kind of server; nginx with the configuration docs/serving.md gives, and
// any locations a test adds.
class Served {
public:
    // The added locations are put after the documented configuration and are used for nginx only;
    // with ContentServer they are ignored. value() throws if the configuration file cannot be
    // read.
    explicit Served(ServerKind kind, const std::string& nginxLocations = {}) {
        if (kind == ServerKind::ContentServer)
            contentServer_ = std::make_unique<content_server::ContentServer>(e2e::SampleServer());
        else
            nginx_ = std::make_unique<e2e::Nginx>(e2e::SampleServer(),
                                                  engine::ReadFile(RESIDENT_NGINX_CONF).value() + nginxLocations);
    }
    std::string address() const { return contentServer_ ? contentServer_->address() : nginx_->address(); }
    // Only for a Served made with ServerKind::ContentServer: for nginx the pointer is null. Tests
    // use it to set faults and read the requests.
    content_server::ContentServer& contentServer() { return *contentServer_; }

private:
    // The constructor sets exactly one of the two, and address() picks by which one that is.
    std::unique_ptr<content_server::ContentServer> contentServer_;
    std::unique_ptr<e2e::Nginx> nginx_;
};

void SkipWithoutNginx(ServerKind kind) {
    if (kind == ServerKind::Nginx && !e2e::Nginx::Program())
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap)";
}

// Each TEST_P below runs once for each ServerKind, so the player has to behave the same against
// both servers.
class EveryServer : public testing::TestWithParam<ServerKind> {};

// What the documented configuration tells caches, file kind by file kind.
TEST(Launch, TheDocumentedNginxConfigurationSetsEachKindsCaching) {
    SkipWithoutNginx(ServerKind::Nginx);
    Served served(ServerKind::Nginx);
    struct Case {
        std::string path;
        std::string cacheControl;
    };
    // The digest of the file as version 2 has it, computed from the sample and not written out
    // here, so the sample may change without breaking the test.
    const std::string changed =
        resident::Util::md5file((e2e::SampleServer() / std::string(kChangedFile).substr(1)).string());
    // Right only for an address that carries a digest, because its bytes can never change; an
    // address known by its path alone has to be asked about again.
    const std::string stored = "public, max-age=31536000, immutable";
    const Case cases[] = {
        {"/android/production/2/mainapp.txt?ran=1", "no-cache"},
        {"/android/production/2/mainapp.zip.txt", "no-cache"},
        {"/android/production/2/mainapp.zip", "no-cache"},
        {kChangedFile + ("?" + changed), stored},
        {kChangedFile + ("?sig=1&" + changed), stored},
        {kChangedFile + ("?" + std::string(32, 'a')), "no-cache"}, // not in the store: by its path
        {"/config/com.example.dressup/1.0.0.json", "no-cache"},
    };
    for (const auto& c : cases) {
        // -f turns an HTTP error into a failing exit status and -I asks for the headers only. The
        // quotes keep the shell from splitting the address at the & of "?sig=1&...".
        const auto head = testing_support::RunCommand("curl -sfI '" + served.address() + c.path + "'");
        EXPECT_EQ(head.status, 0) << c.path << ": " << head.output;
        // The line end is part of the search, so a header that goes on after the expected value
        // does not pass.
        EXPECT_NE(head.output.find("Cache-Control: " + c.cacheControl + "\r\n"), std::string::npos)
            << c.path << ": " << head.output;
    }
    // An address with a digest answers the stored bytes, whatever the path holds now.
    const auto body = testing_support::RunCommand("curl -sf '" + served.address() + kChangedFile + "?" + changed + "'");
    EXPECT_EQ(resident::Util::md5(body.output), changed);
}

// On a fresh device the built-in version 1 is extracted first and then brought to version 2, so
// the checks below cover files from both steps.
TEST_P(EveryServer, AFreshInstallExtractsUpdatesTheChangedFilesAndHandsOver) {
    SkipWithoutNginx(GetParam());
    Served served(GetParam());
    PlayerRun run;
    run.ServeFrom(served.address());
    const Launch first = run.Run();

    ExpectHandedOver(first, 2);
    // Extraction: the built-in packs and the local sub-app are installed.
    EXPECT_TRUE(first.Logged("Copy Sub Finish"));
    // Files of the main app and of the room1 sub-app: the sub-app's come with the built-in content
    // and have a version file of their own, room1.txt.
    for (const char* installed : {"mainapp.txt", "bytes/HotLogic.dll.bytes", "bytes/HotLogic.dll.bytes.sig",
                                  "mainapp/comm.bndl", "room1.txt", "room1/room1_scene.bndl"})
        EXPECT_TRUE(fs::exists(run.data() / installed)) << installed;
    // Update: the files version 2 changed are in place.
    EXPECT_EQ(engine::ReadFile(run.data() / "mainappraw/news.txt"), ServerFile(kChangedFile));
    EXPECT_TRUE(first.Sent("update_start"));
    EXPECT_TRUE(first.Sent("update_completed"));
    // This one event sums up the launch, a parameter for each stage, so a failure shows which
    // stage went wrong.
    const auto finish = first.Params(kLoadingFinish);
    EXPECT_THAT(finish, Contains(Pair("unzip", "success")));
    EXPECT_THAT(finish, Contains(Pair("api_network_status", "available")));
    EXPECT_THAT(finish, Contains(Pair("mainapptxt", "success")));
    EXPECT_THAT(finish, Contains(Pair("need_update", "yes")));
    EXPECT_THAT(finish, Contains(Pair("update_status", "success")));
}

TEST_P(EveryServer, ASecondLaunchFindsNothingToUpdate) {
    SkipWithoutNginx(GetParam());
    Served served(GetParam());
    PlayerRun run;
    run.ServeFrom(served.address());
    // An ASSERT, because the checks below mean nothing unless the first launch completed.
    ASSERT_EQ(run.Run().status, 0);
    const Launch second = run.Run();

    ExpectHandedOver(second, 2, 2);
    EXPECT_FALSE(second.Logged("CopyFile:")) << "built-in packs were extracted again";
    EXPECT_FALSE(second.Sent("update_start"));
    const auto finish = second.Params(kLoadingFinish);
    EXPECT_THAT(finish, Contains(Pair("mainapptxt", "success")));
    EXPECT_THAT(finish, Contains(Pair("need_update", "no")));
    // Without an update the parameter is missing altogether; it is not sent with a value such as
    // "success".
    EXPECT_THAT(finish, Not(Contains(Key("update_status"))));
}

INSTANTIATE_TEST_SUITE_P(Servers, EveryServer, testing::Values(ServerKind::ContentServer, ServerKind::Nginx),
                         [](const auto& param) {
                             // Gives the tests readable endings, as in
                             // Servers/EveryServer.ASecondLaunchFindsNothingToUpdate/Nginx, where
                             // gtest would otherwise put an index. Such names may hold only
                             // letters, digits and underscores.
                             return param.param == ServerKind::ContentServer ? "ContentServer" : "Nginx";
                         });

// A server whose version files put white space around each digest: the first launch updates, the second
// finds the installed files current and fetches nothing but the check and the version file.
TEST(Launch, WhiteSpaceAroundTheDigestsLeavesNothingToFetchOnTheSecondLaunch) {
    // Were the padding kept on one side of the comparison and not on the other, the files would
    // look changed at each launch and be fetched again.
    testing_support::TempDir tree;
    fs::copy(e2e::SampleServer(), tree.path(), fs::copy_options::recursive);
    for (const char* version : {"1", "2"}) {
        const fs::path file = tree.path() / "android/production" / version / "mainapp.txt";
        const std::string text = engine::ReadFile(file).value();
        std::string spaced;
        for (const auto line : engine::Split(text, '\n')) {
            const auto bar = line.find('|');
            // "a.txt|d" becomes "a.txt| \td \t": a space and a tab on both sides of the digest,
            // with the name untouched. A line without a bar is copied as it is.
            spaced += bar == std::string_view::npos
                          ? std::string(line)
                          : std::string(line.substr(0, bar)) + "| \t" + std::string(line.substr(bar + 1)) + " \t";
            spaced += "\n";
        }
        ASSERT_TRUE(engine::WriteFileAtomic(file.string(), spaced));
    }
    content_server::ContentServer server(tree.path());
    PlayerRun run;
    run.ServeFrom(server.address());
    const Launch first = run.Run();
    ExpectHandedOver(first, 2);
    EXPECT_TRUE(first.Sent("update_completed"));
    // The requests so far belong to the first launch; those from this index on are the second's.
    const std::size_t asked = server.Requests().size();

    const Launch second = run.Run();
    ExpectHandedOver(second, 2, 2);
    EXPECT_FALSE(second.Sent("update_start"));
    const auto finish = second.Params(kLoadingFinish);
    EXPECT_THAT(finish, Contains(Pair("need_update", "no")));
    EXPECT_THAT(finish, Not(Contains(Key("update_status"))));
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), asked);
    std::vector<std::string> fetched;
    // Only content addresses count; rfind with position 0 tests whether the path starts with
    // /android/. Other requests the player makes are left out.
    for (std::size_t i = asked; i < requests.size(); ++i)
        if (requests[i].path.rfind("/android/", 0) == 0)
            fetched.push_back(requests[i].path);
    // The two entries look alike because the recorded path leaves out the query, which is where
    // the version file request carries its cache-buster. A single file fetched again would make
    // the list longer.
    EXPECT_EQ(fetched,
              (std::vector<std::string>{"/android/production/2/mainapp.txt", "/android/production/2/mainapp.txt"}))
        << "the server check and the version file, once each";
}

// In nginx an exact-match location wins over the others, and $arg_ran is the query's ran argument:
// mainapp.txt is served, while mainapp.txt?ran=1 gets a 404. So the check succeeds and the
// download right after it fails.
TEST(Launch, AnUnreachableVersionFileStillHandsOverWithTheBuiltInContent) {
    SkipWithoutNginx(ServerKind::Nginx);
    // The server check answers; the version file request, the one with the cache-buster, does not.
    Served served(ServerKind::Nginx, "location = /android/production/2/mainapp.txt { if ($arg_ran) { return 404; } }");
    PlayerRun run;
    run.ServeFrom(served.address());
    const Launch launch = run.Run();

    ExpectHandedOver(launch, 1);
    EXPECT_TRUE(launch.Logged("AppUpdateAndDownload>> 更新失败:")) << launch.output;
    EXPECT_TRUE(launch.Logged("MainAppLauch 更新失败"));
    const auto finish = launch.Params(kLoadingFinish);
    EXPECT_THAT(finish, Contains(Pair("api_network_status", "available")));
    EXPECT_THAT(finish, Contains(Pair("mainapptxt", "failed")));
    // Without the version file there is nothing to compare the device with, so the launch does not
    // report whether an update is needed.
    EXPECT_THAT(finish, Not(Contains(Key("need_update"))));
}

TEST(Launch, ADownContentServerStillHandsOverWithTheBuiltInContent) {
    PlayerRun run;
    // A port with no listener: the connection is refused at once, so this covers a server that is
    // down and not one that is slow.
    run.ServeFrom("http://127.0.0.1:" + std::to_string(e2e::FreeLoopbackPort()));
    const Launch launch = run.Run();

    ExpectHandedOver(launch, 1);
    EXPECT_TRUE(launch.Logged("MainAppLauch 更新失败"));
    EXPECT_FALSE(launch.Sent("update_start"));
    EXPECT_THAT(launch.Params(kLoadingFinish), Contains(Pair("mainapptxt", "failed")));
}

TEST(Launch, TheBudgetExpiringDuringAStalledDownloadHandsOver) {
    Served served(ServerKind::ContentServer);
    // Set before the player starts. Only this file stalls, so the check and the version file still
    // come through and the budget runs out during the download itself.
    served.contentServer().SetFault(kChangedFile, {.stallAfter = 4});
    PlayerRun run;
    run.ServeFrom(served.address());
    run.SetConfig("timeOut", 3); // the budget, in seconds of real time
    const Launch launch = run.Run();

    ExpectHandedOver(launch, 1);
    EXPECT_TRUE(launch.Logged("^^^timer up"));
    const auto finish = launch.Params(kLoadingFinish);
    // The version file arrived and showed a need to update, which places the timeout in the
    // download. "timeout" is a status of its own, apart from "failed".
    EXPECT_THAT(finish, Contains(Pair("mainapptxt", "success")));
    EXPECT_THAT(finish, Contains(Pair("need_update", "yes")));
    EXPECT_THAT(finish, Contains(Pair("update_status", "timeout")));
    // Nothing half-fetched was put in place.
    EXPECT_EQ(engine::ReadFile(run.data() / "mainappraw/news.txt"),
              ServerFile("/android/production/1/mainappraw/news.txt"));
}

TEST(Launch, WithoutInternetTheUpdateIsSkipped) {
    Served served(ServerKind::ContentServer);
    PlayerRun run;
    run.ServeFrom(served.address());
    run.settings()["internet"] = false;
    const Launch launch = run.Run();

    ExpectHandedOver(launch, 1);
    EXPECT_TRUE(launch.Logged("Network is not OK"));
    EXPECT_THAT(launch.Params(kLoadingFinish), Contains(Pair("api_network_status", "unavailable")));
    // rfind started at position 0 can find the text only at the very beginning, so npos means that
    // the path does not start with /android/. Requests for anything else are allowed.
    for (const auto& request : served.contentServer().Requests())
        EXPECT_EQ(request.path.rfind("/android/", 0), std::string::npos) << request.path;
}

TEST(Launch, ATamperedModuleIsRefusedAndTheLaunchGoesOn) {
    Served served(ServerKind::ContentServer);
    PlayerRun run;
    run.ServeFrom(served.address());
    // The first launch puts the server's module and signature on the device; there has to be a
    // good copy before one is altered.
    ASSERT_EQ(run.Run().status, 0);
    // Altered on the device; without internet no update puts the server's copy back.
    const fs::path module = run.data() / "bytes" / "HotLogic.dll.bytes";
    auto bytes = engine::ReadFile(module);
    ASSERT_TRUE(bytes);
    (*bytes)[bytes->size() / 2] ^= 0x01;
    ASSERT_TRUE(engine::WriteFileAtomic(module, *bytes));
    // Online, the next launch could fetch the server's copy before the module is loaded, and the
    // altered bytes would never reach the signature check.
    run.settings()["internet"] = false;
    const Launch launch = run.Run();

    // Status 3 tells this outcome apart from a full launch: the next page is up, but the refused
    // module did not run.
    EXPECT_EQ(launch.status, 3) << "the next page without its game logic: " << launch.output;
    EXPECT_TRUE(launch.Logged(kWithoutGameLogic)) << launch.output;
    EXPECT_TRUE(launch.Logged("E: LoadDll>>> the module's signature does not verify: refused")) << launch.output;
    EXPECT_FALSE(launch.Logged("NextPage>>> the game logic runs"));
}

// Here the old module is put straight onto the device, so the loader has to refuse it itself;
// InstallTest.cpp covers the same module arriving through an update.
TEST(Launch, AModuleOlderThanOneLoadedIsRefusedAtLoad) {
    Served served(ServerKind::ContentServer);
    PlayerRun run;
    run.ServeFrom(served.address());
    const Launch first = run.Run();
    ExpectHandedOver(first, 2);
    EXPECT_TRUE(first.Logged("LoadDll>>> game logic loaded, release 2")) << first.output;
    // The device keeps the release it has loaded in this file. The next launch holds the module's
    // release 1 against this 2.
    EXPECT_EQ(engine::ReadFile(run.data() / "HotLogic.release"), "2\n");
    // Version 1's module, validly signed as release 1, put back on the device; no update replaces it.
    for (const char* file : {"bytes/HotLogic.dll.bytes", "bytes/HotLogic.dll.bytes.sig"})
        fs::copy_file(e2e::SampleServer() / "android/production/1" / file, run.data() / file,
                      fs::copy_options::overwrite_existing);
    // Offline, so that no update puts version 2's module back before the load.
    run.settings()["internet"] = false;
    const Launch launch = run.Run();

    EXPECT_EQ(launch.status, 3) << "the next page without its game logic: " << launch.output;
    EXPECT_TRUE(launch.Logged(kWithoutGameLogic)) << launch.output;
    EXPECT_TRUE(launch.Logged(
        "E: LoadDll>>> the module's release 1 is older than release 2, which this device has loaded: refused"))
        << launch.output;
    // The refusal must come before the module runs; an error logged after its code had run would
    // be too late.
    EXPECT_FALSE(launch.Logged("NextPage>>> the game logic runs"));
}

// HTTPS as studios deploy it: nginx with a certificate from an authority of the studio's own, which the
// player trusts through its caFile setting; certificate and host name are always verified.
class Https : public testing::Test {
protected:
    // Skipping in SetUp keeps gtest from running the test body, so no test here tries to start
    // nginx without the program.
    void SetUp() override { SkipWithoutNginx(ServerKind::Nginx); }
    // The address and caFile have to be set before Run. Each run trusts the fixture's authority
    // and no other the test makes, which is what the refusal cases depend on.
    Launch RunAgainst(PlayerRun& run, const e2e::Nginx& nginx) {
        run.ServeFrom(nginx.address());
        run.settings()["caFile"] = authority.certificate().string();
        return run.Run();
    }
    // Made anew for each test. It owns the directory its PEM files are in, and as a member of the
    // fixture it outlives the nginx and the player that a test body makes.
    e2e::TestAuthority authority;
};

TEST_F(Https, WithItsAuthorityInCaFileThePlayerUpdates) {
    e2e::Nginx nginx(e2e::SampleServer(), {}, authority.Issue("server", "IP:127.0.0.1"));
    PlayerRun run;
    const Launch launch = RunAgainst(run, nginx);

    ExpectHandedOver(launch, 2);
    EXPECT_TRUE(launch.Sent("update_completed"));
    EXPECT_EQ(engine::ReadFile(run.data() / "mainappraw/news.txt"), ServerFile(kChangedFile));
}

TEST_F(Https, AnotherHostsCertificateOrAnUnknownAuthorityIsRefusedAndTheOldContentKept) {
    // A second authority made the same way, whose certificate is never given to the player.
    e2e::TestAuthority unknown("Unknown Authority");
    struct Case {
        const char* what;
        e2e::ServerCertificate certificate;
        const char* reason; // libcurl's
    };
    // Each case breaks one thing only: the first has the trusted authority but the wrong host, the
    // second the right address but an authority that caFile does not hold. So neither check can
    // hide that the other is missing.
    const Case cases[] = {
        {"a certificate for another host", authority.Issue("other-host", "DNS:content.example.org"),
         "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
        {"an unknown authority", unknown.Issue("server", "IP:127.0.0.1"),
         "SSL certificate problem: unable to get local issuer certificate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Nginx nginx(e2e::SampleServer(), {}, c.certificate);
        PlayerRun run;
        const Launch launch = RunAgainst(run, nginx);

        ExpectHandedOver(launch, 1);
        // The reason is matched word for word, as libcurl reports it when built with OpenSSL; with
        // another TLS library the wording differs.
        EXPECT_TRUE(
            launch.Logged("W: WebRequest: " + nginx.address() + "/android/production/2/mainapp.txt: " + c.reason))
            << launch.output;
        EXPECT_TRUE(launch.Logged("MainAppLauch 更新失败"));
        // The refusal already comes at the check, the first request for content, so no update
        // starts and the built-in version 1 stays in place.
        EXPECT_FALSE(launch.Sent("update_start"));
        EXPECT_EQ(engine::ReadFile(run.data() / "mainappraw/news.txt"),
                  ServerFile("/android/production/1/mainappraw/news.txt"));
    }
}

// The extraction's platform branches: Android unpacks the built-in packs and then installs the built-in
// sub-apps; iOS copies the unpacked built-in folder, sub-apps included, in one step.
TEST(Launch, TheExtractionTakesEachPlatformsBranch) {
    // One server serves both platforms: its tree has a branch for each, and nothing here changes
    // it.
    Served served(ServerKind::ContentServer);
    struct Case {
        const char* platform;
        const char* package;
        bool installsSubAppsSeparately;
    };
    for (const Case& c : {Case{"android", "package", true}, Case{"ios", "package-ios", false}}) {
        SCOPED_TRACE(c.platform);
        // The package decides what is built in, packs or an unpacked folder, and the platform
        // given to Run decides how it is extracted. The two have to match.
        PlayerRun run(c.package);
        run.ServeFrom(served.address());
        const Launch launch = run.Run(c.platform);

        ExpectHandedOver(launch, 2);
        // Compared with the flag, so the line must be there for Android and must be missing for
        // iOS.
        EXPECT_EQ(launch.Logged("Copy Sub Finish"), c.installsSubAppsSeparately);
        EXPECT_TRUE(launch.Logged("CheckURL:" + served.address() + "/" + c.platform + "/production/2/mainapp.txt"));
        // The same files are expected on both platforms, room1's included, although only Android
        // installs the sub-apps in a step of their own.
        for (const char* installed : {"mainapp.txt", "bytes/HotLogic.dll.bytes", "mainapp/comm.bndl",
                                      "mainappraw/config/wardrobe.json", "room1.txt", "room1/room1_scene.bndl"})
            EXPECT_TRUE(fs::exists(run.data() / installed)) << installed;
        // Packs are only a means of delivery: none may stay in the data folder, whether it was
        // unpacked there or came along with a copied folder.
        for (const char* pack : {"bytes.zip", "mainapp.zip", "room1.zip"})
            EXPECT_FALSE(fs::exists(run.data() / pack)) << pack << " left behind";
    }
}

} // namespace
