// Releases as a studio makes them, reaching the real player: the sample's version folder that installed builds
// follow is published signed, then republished over while devices use it, then rolled back; through nginx as
// origin (docs/nginx/content.conf) with an nginx cache in front as the CDN edge devices reach, and through a
// rate-limited server while devices are mid-update.
#include "engine/hotcode/Signature.h"
#include "engine/io/Files.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"
#include "tests/common/Command.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"
#include "tests/e2e/Nginx.h"
#include "tests/e2e/PlayerRun.h"
#include "tools/content-server/ContentServer.h"
#include "tools/packer/Publisher.h"
#include "tools/packer/TreeCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using e2e::Launch;
using e2e::PlayerRun;

namespace {

constexpr const char* kFolder = "android/production/2"; // the folder the package's launch configuration follows
constexpr const char* kNewsSource = "mainapp/raw/news.txt";
constexpr auto kBound = std::chrono::seconds(60);

// A studio: the sample's version 2 sources and the tree it publishes from them, signed with its content key.
class Studio {
public:
    Studio() {
        fs::copy(e2e::SampleBuild() / "work/content/v2", source(), fs::copy_options::recursive);
        fs::create_directories(tree());
        fs::copy(e2e::SampleServer() / "config", tree() / "config", fs::copy_options::recursive);
    }
    fs::path source() const { return dir_.path() / "content"; }
    fs::path tree() const { return dir_.path() / "server"; }
    std::string News() const { return testing_support::ReadFile(source() / kNewsSource); }
    void SetNews(const std::string& text) const { testing_support::WriteFile(source() / kNewsSource, text); }
    // The version folder's next release, as packer publish makes it.
    void Publish() const {
        std::string error;
        const auto content = packer::LoadContent(source(), {}, &error);
        ASSERT_TRUE(content) << error;
        const auto result = packer::Publish(*content, tree(), {}, keys_.privateKey);
        ASSERT_TRUE(result.ok) << result.error;
    }
    engine::PublicKey contentKey() const { return keys_.publicKey; }
    std::string VersionFile() const { return testing_support::ReadFile(tree() / kFolder / "mainapp.txt"); }
    // A device of this studio's build: it takes only content signed with the studio's key.
    std::unique_ptr<PlayerRun> Device(const std::string& address) const {
        auto device = std::make_unique<PlayerRun>();
        device->ServeFrom(address);
        device->settings()["contentKey"] = engine::ToHex(keys_.publicKey);
        return device;
    }

private:
    testing_support::TempDir dir_;
    engine::KeyPair keys_ = engine::GenerateKeyPair();
};

std::string Installed(const PlayerRun& device, const std::string& path) {
    return testing_support::ReadFile(device.data() / path);
}

// A version file's lines without the empty ones (the device writes a line break after each line it read).
std::string Lines(std::string text) {
    while (text.ends_with("\n\n"))
        text.pop_back();
    return text;
}

std::string InstalledRelease(const PlayerRun& device) {
    return Lines(Installed(device, "mainapp.txt"));
}

// A launch that handed over and refused nothing.
void ExpectClean(const Launch& launch, const std::string& what) {
    EXPECT_EQ(launch.status, 0) << what << ":\n" << launch.output;
    EXPECT_FALSE(launch.Logged("refused")) << what << ":\n" << launch.output;
}

// Every file the device's installed version file lists is there with the digest it lists: one release, whole.
void ExpectWhole(const PlayerRun& device, const std::string& what) {
    const auto listed = resident::ParseVersionFile(Installed(device, "mainapp.txt"));
    ASSERT_TRUE(listed) << what;
    for (const auto& file : listed->files)
        EXPECT_EQ(resident::Util::md5file((device.data() / std::string(file.path)).string()), file.digest)
            << what << ": " << file.path;
}

// The device launches until it holds the tree's current release, twice at most, refusing nothing.
void ExpectConverges(PlayerRun& device, const Studio& studio, const std::string& what) {
    for (int launch = 1; launch <= 2 && InstalledRelease(device) != studio.VersionFile(); ++launch)
        ExpectClean(device.Run(), what + ", launch " + std::to_string(launch));
    EXPECT_EQ(InstalledRelease(device), studio.VersionFile()) << what;
    EXPECT_EQ(Installed(device, "mainappraw/news.txt"), studio.News()) << what;
    ExpectWhole(device, what);
}

// nginx caching whatever the origin lets it, keyed by path and query, as a CDN edge does.
std::unique_ptr<e2e::Nginx> Edge(const std::string& origin, const fs::path& emptyRoot) {
    const std::string locations = "location / {\n proxy_pass " + origin +
                                  ";\n proxy_cache edge;\n proxy_cache_key $uri$is_args$args;\n"
                                  " proxy_cache_valid 200 1d;\n"
                                  " add_header X-Cache-Status $upstream_cache_status always;\n}\n";
    fs::create_directories(emptyRoot);
    const std::string http = "proxy_cache_path " + (emptyRoot.parent_path() / "edge-cache").string() +
                             " levels=1:2 keys_zone=edge:1m inactive=1d use_temp_path=off;";
    return std::make_unique<e2e::Nginx>(emptyRoot, locations, std::nullopt, http);
}

// The request lines a server logged ("GET /android/production/2/mainapp.txt?ran=1 HTTP/1.1"), in order.
std::vector<std::string> Logged(const e2e::Nginx& server) {
    std::vector<std::string> requests;
    std::istringstream log(engine::ReadFile(server.dir() / "access.log").value_or(""));
    for (std::string line; std::getline(log, line);)
        if (const auto open = line.find('"'); open != std::string::npos)
            requests.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
    return requests;
}

// How often each digest address (<path>?<md5>, answered from the store) reached the server.
std::map<std::string, int> DigestRequests(const e2e::Nginx& server) {
    static const std::regex digestAddress(R"(^(?:GET|HEAD) (\S*[?&][0-9a-f]{32}) HTTP)");
    std::map<std::string, int> counts;
    std::smatch match;
    for (const auto& request : Logged(server))
        if (std::regex_search(request, match, digestAddress))
            ++counts[match[1]];
    return counts;
}

std::string Get(const std::string& url, const std::string& options = "-sf") {
    return testing_support::RunCommand("curl " + options + " '" + url + "'").output;
}

std::string Problems(const packer::TreeReport& report) {
    std::string text;
    for (const auto& problem : report.problems)
        text += problem.file + " " + problem.what + "\n";
    return text;
}

// What the sample's build writes, and what a studio publishes signed from it, passes packer verify.
TEST(SampleTree, PassesVerifyWithItsKeys) {
    const auto moduleKey =
        engine::ParsePublicKey(testing_support::ReadFile(e2e::SampleBuild() / "keys/dressup.pub").substr(0, 64));
    ASSERT_TRUE(moduleKey);
    const auto sample = packer::CheckTree(e2e::SampleServer(), {.content = std::nullopt, .module = moduleKey});
    EXPECT_TRUE(sample.problems.empty()) << Problems(sample);
    EXPECT_EQ(sample.signatures, 3u * 2 * 4); // three trees (Android production and test, iOS), two versions,
                                              // the module and three images each

    Studio studio;
    studio.Publish();
    studio.SetNews("the next release\n");
    studio.Publish();
    const auto signedTree = packer::CheckTree(studio.tree(), {.content = studio.contentKey(), .module = moduleKey});
    EXPECT_TRUE(signedTree.problems.empty()) << Problems(signedTree);
}

TEST(Cdn, RepublishedAndRolledBackFreshDevicesBehindTheEdgeConvergeNoneRefused) {
    if (!e2e::Nginx::Program())
        GTEST_SKIP() << "nginx is not installed (scripts/bootstrap)";
    Studio studio;
    studio.Publish(); // release 1: version 2's content
    const e2e::Nginx origin(studio.tree(), engine::ReadFile(RESIDENT_NGINX_CONF).value());
    testing_support::TempDir edgeDir;
    const auto edge = Edge(origin.address(), edgeDir.path() / "root");

    auto early = studio.Device(edge->address());
    ExpectConverges(*early, studio, "release 1");
    const std::string first = studio.News();
    const std::string firstAddress =
        edge->address() + "/" + kFolder + "/mainappraw/news.txt?" + resident::Util::md5(first);
    Get(firstAddress);
    EXPECT_NE(Get(firstAddress, "-sfI").find("X-Cache-Status: HIT"), std::string::npos) << "the edge keeps it";

    studio.SetNews("version 3's news\n");
    studio.Publish(); // release 2, over the live folder
    auto fresh = studio.Device(edge->address());
    ExpectConverges(*fresh, studio, "release 2, a fresh device");
    // A device still installing release 1 asks for its addresses: they answer as they always did.
    EXPECT_EQ(Get(firstAddress), first);

    studio.SetNews(first);
    studio.Publish(); // release 3: the roll back to release 1's content
    const auto beforeRollBack = DigestRequests(origin);
    for (int device = 0; device < 2; ++device) {
        auto later = studio.Device(edge->address());
        ExpectConverges(*later, studio, "the roll back, fresh device " + std::to_string(device));
    }
    ExpectConverges(*fresh, studio, "the roll back, a device that had release 2");

    // The edge kept every digest address from its first request on: the origin served each once, and the
    // roll back's (release 1's, at the edge already) not at all. What devices ask for by path went through.
    const auto objects = DigestRequests(origin);
    EXPECT_EQ(objects, beforeRollBack) << "the roll back reached the origin for stored objects";
    for (const auto& [address, count] : objects)
        EXPECT_EQ(count, 1) << address << " reached the origin " << count << " times";
    const auto atEdge = Logged(*edge), atOrigin = Logged(origin);
    std::size_t digestAtEdge = 0;
    for (const auto& [address, count] : DigestRequests(*edge))
        digestAtEdge += static_cast<std::size_t>(count);
    EXPECT_EQ(atOrigin.size() - objects.size(), atEdge.size() - digestAtEdge) << "a by-path answer was cached";
    std::cout << "edge: " << atEdge.size() << " requests, " << digestAtEdge
              << " of them digest addresses; origin: " << atOrigin.size() << " requests, " << objects.size()
              << " of them digest addresses\n";
}

TEST(Cdn, ThirtyDevicesUpdatingWhileAPublishLandsNoneRefusedNoneMixed) {
    constexpr int kDevices = 30;
    Studio studio;
    studio.Publish();
    const std::string before = studio.VersionFile();
    content_server::ContentServer server(studio.tree());
    server.SetFault("*", {.bytesPerSecond = 128 * 1024}); // each device's update takes a few seconds
    std::vector<std::unique_ptr<PlayerRun>> devices;
    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(studio.Device(server.address()));
        devices.back()->SetConfig("timeOut", 120); // no device hands over on its built-in content: each updates
    }
    std::vector<Launch> launches(kDevices);
    std::vector<std::thread> running;
    for (int i = 0; i < kDevices; ++i)
        running.emplace_back([&, i] {
            launches[static_cast<std::size_t>(i)] = devices[static_cast<std::size_t>(i)]->Run("android", 150);
        });

    // The publish lands once devices are fetching the changed files the first release lists.
    const auto fetchingFiles = [](const std::vector<content_server::LoggedRequest>& requests) {
        int digests = 0;
        for (const auto& request : requests)
            digests += request.query.size() == 32;
        return digests >= kDevices / 3;
    };
    EXPECT_TRUE(server.WaitForRequests(fetchingFiles, std::chrono::duration<double>(kBound).count()));
    studio.SetNews("published while devices update\n");
    studio.Publish();
    const std::string after = studio.VersionFile();
    for (auto& thread : running)
        thread.join();

    // Each device holds one version whole, refusing nothing: the first release (a device done before the
    // publish landed), the second, which a device that had read the first takes within the same launch, or,
    // where its update did not end on a machine this loaded, the version it shipped with.
    int onTheFirst = 0, onTheSecond = 0;
    for (int i = 0; i < kDevices; ++i) {
        const std::string what = "device " + std::to_string(i);
        const PlayerRun& device = *devices[static_cast<std::size_t>(i)];
        ExpectClean(launches[static_cast<std::size_t>(i)], what);
        ExpectWhole(device, what);
        const std::string installed = InstalledRelease(device);
        onTheFirst += installed == before;
        onTheSecond += installed == after;
    }
    std::cout << onTheFirst << " devices on the first release, " << onTheSecond << " on the second, "
              << kDevices - onTheFirst - onTheSecond << " on the version they shipped with\n";
    EXPECT_GT(onTheSecond, 0) << "no device took the release published while they updated";
}

} // namespace
