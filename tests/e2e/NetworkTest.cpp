// The hot update against nginx serving the content as studios serve it, through the documented locations
// (docs/nginx/content.conf): what the internet between a device and a CDN does to an update.
#include "engine/core/SceneObject.h"
#include "engine/net/WebRequest.h"
#include "runtime/platform/Util.h"
#include "runtime/transfer/TransferLimits.h"
#include "tests/e2e/Nginx.h"
#include "tests/runtime/hotupdate/HotUpdateFixture.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using namespace hotupdate_test;
using testing_support::PatternBytes;

const std::string kContentConf = "include " RESIDENT_NGINX_CONF ";\n";

class NetworkTest : public HotUpdateTest {
protected:
    void SetUp() override {
        if (!e2e::Nginx::Program())
            GTEST_SKIP() << "nginx is not installed";
    }
    // nginx over the site's tree with extra directives, as the build's content servers.
    e2e::Nginx& Serve(const std::string& locations = {}) {
        nginx_ = std::make_unique<e2e::Nginx>(site.root(), locations + kContentConf);
        const std::string base = nginx_->address() + "/";
        eng().Extension<resident::ContentServers>() = {base, base, base};
        if (H::IsInited()) // it takes the build's servers when it is created
            engine::Object::DestroyImmediate(&H::Instance()->gameObject());
        return *nginx_;
    }
    // A version file written by hand beside its files, at version v of the main app.
    void Publish(int version, const std::vector<std::pair<std::string, std::string>>& files) {
        std::string body;
        for (const auto& [path, bytes] : files) {
            testing_support::WriteFile(ServerDir(version) / path, bytes);
            body += path + "|" + resident::Util::md5(bytes) + "\n";
        }
        testing_support::WriteFile(ServerDir(version) / "mainapp.txt", body);
    }
    // The body bytes nginx sent for requests whose path ends so.
    static std::uint64_t BodyBytesSent(const e2e::Nginx& server, const std::string& pathEnd) {
        std::ifstream in(server.accessLog());
        std::uint64_t sum = 0;
        const std::regex line(R"re("GET ([^ ?]*)[^"]*" [0-9]+ ([0-9]+))re");
        for (std::string text; std::getline(in, text);)
            if (std::smatch m; std::regex_search(text, m, line) && m[1].str().ends_with(pathEnd))
                sum += std::stoull(m[2].str());
        return sum;
    }

    std::unique_ptr<e2e::Nginx> nginx_;
};

// Names as artists give them: a space, "%", "#", a literal "%25", "+" and Chinese letters.
TEST_F(NetworkTest, OddFileNamesAreFetchedAsThemselves) {
    Serve();
    const std::vector<std::pair<std::string, std::string>> files = {
        {"mainapp/a b.png", "space"},     {"mainapp/100%.png", "percent"}, {"mainapp/#1.png", "hash"},
        {"mainapp/a%25b.png", "literal"}, {"mainapp/a%b.png", "other"},    {"mainapp/a+b.png", "plus"},
        {"mainapp/衣服/裙子.png", "cjk"},
    };
    Publish(12, files);
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    for (const auto& [path, bytes] : files)
        EXPECT_EQ(Data(path), bytes) << path;
    EXPECT_EQ(Update("mainapp"), "noupdate");
}

// A CDN's edge sends the device to another server for the files; the digests still decide.
TEST_F(NetworkTest, ARedirectToASecondServerIsFollowedUnlessRefused) {
    e2e::Nginx second(site.root(), kContentConf);
    // At the server level, before content.conf sends path?digest to the object store.
    Serve("if ($uri ~ \"^/android/production/12/mainapp/\") { return 302 " + second.address() + "$request_uri; }\n");
    Publish(12, {{"mainapp/a b.bndl", PatternBytes(5000, 1)}, {"mainapp/b.bndl", PatternBytes(7000, 2)}});
    engine::WebRequest::Limits().redirects = engine::RedirectPolicy::Refuse;
    EXPECT_EQ(Update("mainapp"), "fail mainapp");
    EXPECT_FALSE(HasData("mainapp/b.bndl"));
    engine::WebRequest::Limits().redirects = engine::RedirectPolicy::AnyHost;
    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_TRUE(Holds("mainapp/a b.bndl", PatternBytes(5000, 1)));
    EXPECT_EQ(BodyBytesSent(second, "/b.bndl"), 7000u) << "fetched from the second server";
}

// A hotel's Wi-Fi answering with its login page, and a server set up to send pre-compressed files whatever
// the client accepts: each fails the check cleanly, and the installed content stays.
TEST_F(NetworkTest, ACaptivePortalAndAGzipVersionFileFailTheCheckAndKeepTheOldContent) {
    Publish(12, {{"mainapp/a.bndl", "a1"}});
    Publish(13, {{"mainapp/a.bndl", "a2"}});
    {
        Serve();
        ASSERT_EQ(Update("mainapp"), "complete mainapp");
    }
    const std::string installed = Data("mainapp.txt");
    ASSERT_EQ(std::system(("gzip -k -f " + (ServerDir(13) / "mainapp.txt").string()).c_str()), 0);
    const struct {
        const char* name;
        std::string locations;
    } cases[] = {
        {"captive portal", "location = /android/production/13/mainapp.txt { default_type text/html; return 200 "
                           "'<html><body>Please log in to the hotel Wi-Fi</body></html>'; }\n"},
        {"gzip_static always", "location = /android/production/13/mainapp.txt { gzip_static always; }\n"},
    };
    for (const auto& c : cases) {
        nginx_.reset();
        Serve(c.locations);
        EXPECT_EQ(Update("mainapp", 13), "fail mainapp") << c.name;
        EXPECT_EQ(Data("mainapp/a.bndl"), "a1") << c.name;
        EXPECT_EQ(Data("mainapp.txt"), installed) << c.name;
        EXPECT_TRUE(log_.Contains("HotUpdateAndDownload>>> refused: ")) << c.name;
    }
    nginx_.reset();
    Serve();
    EXPECT_EQ(Update("mainapp", 13), "complete mainapp");
    EXPECT_EQ(Data("mainapp/a.bndl"), "a2");
}

// A 200 MiB file streams to disk; cut at 60%, the next update asks for the rest only.
TEST_F(NetworkTest, ALargeFileIsStreamedAndACutDownloadResumes) {
    const std::string big = PatternBytes(std::size_t{200} << 20, 5);
    Publish(12, {{"mainapp/big.bndl", big}});
    auto& server = Serve("limit_rate 40m;\n"); // the only large answer; path?digest never reaches a location of its own
    reports = {};
    Hot()->UpdateGame("mainapp", -1);
    const fs::path partial = dataDir() / ".staging/mainapp/partial/mainapp/big.bndl.part";
    const auto cutAt = big.size() * 6 / 10;
    ASSERT_TRUE(testing_support::RunUntilReal(
        eng(),
        [&] {
            std::error_code ec;
            return fs::file_size(partial, ec) >= cutAt && !ec;
        },
        120));
    Hot()->CancelDownload(); // as the budget timer or a lost connection ends it
    eng().RunFrames(5);
    ASSERT_TRUE(fs::exists(partial)) << "kept to resume";

    EXPECT_EQ(Update("mainapp"), "complete mainapp");
    EXPECT_TRUE(Holds("mainapp/big.bndl", big));
    const auto sent = BodyBytesSent(server, "/big.bndl");
    EXPECT_LE(static_cast<double>(sent), 1.15 * static_cast<double>(big.size())) << sent;
    EXPECT_FALSE(HasData(".staging"));
}

} // namespace
