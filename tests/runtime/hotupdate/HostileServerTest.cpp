// A content server that lies, floods and babbles, met first by the hot update's building blocks (version files
// fetched into memory and parsed, packs streamed to the data directory and unpacked on a worker), then by the
// controller itself.
#include "engine/core/SceneObject.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/hotupdate/ZipUnpack.h"
#include "runtime/transfer/StreamingWebRequest.h"
#include "runtime/transfer/TransferLimits.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"
#include "tests/runtime/hotupdate/HotUpdateFixture.h"
#include "tests/runtime/hotupdate/ZipMaker.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace resident;
using content_server::Fault;
using content_server::Garbage;
namespace fs = std::filesystem;

namespace {

// An empty component: StartRoutine is called on a component, so the tests need one in the scene to
// run their coroutines from.
class Host : public engine::Behaviour {};

// 32 hex digits, a form the parser accepts. The tests here only parse it and never compare it with
// a file's bytes, so its value is free.
constexpr const char* kDigest = "0123456789abcdef0123456789abcdef";

// Each helper starts asynchronous work, runs the engine until that work reports its end, and hands
// back a plain value, so the tests can be written as straight sequences.
class HostileServerTest : public testing_support::EngineTest {
protected:
    testing_support::ContentSite site;
    Host* host = engine::SceneObject::Create("Host")->AddComponent<Host>();

    // The body of a GET into memory, as version files are fetched; nullopt when the request failed.
    std::optional<std::string> FetchText(const std::string& path) {
        engine::WebRequest request(site.Url(path));
        // Shared with the request, so the text can still be read here once the request is done.
        auto body = std::make_shared<engine::DownloadHandlerBuffer>();
        request.SetDownloadHandler(body);
        request.Send();
        EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return request.isDone(); })) << path;
        // Both are checked: an answer such as a 404 can arrive whole, and its error page must not
        // pass for a version file.
        if (request.result() != engine::WebRequestResult::Success || request.responseCode() != 200)
            return std::nullopt;
        return body->text();
    }

    // Streams a pack into the data directory, as packs are fetched; true when the whole body arrived.
    bool FetchPack(const std::string& path, const fs::path& local) {
        StreamingWebRequest request(site.Url(path), local.string(), 0);
        bool done = false;
        // The lambda captures nothing on purpose. A coroutine's parameters live in its frame,
        // while captures live in the lambda object, which is gone after this statement although
        // the routine is still suspended. The references point to locals that outlast the wait
        // below.
        host->StartRoutine([](StreamingWebRequest& r, bool& finished) -> engine::Routine {
            co_await r;
            finished = true;
        }(request, done));
        EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return done; })) << path;
        request.Dispose();
        return !request.IsError();
    }

    // Unpacks on a worker with the engine's limits; the result.
    bool UnpackOnWorker(const fs::path& pack, const fs::path& folder) {
        // Empty means still running, false means refused. A plain bool could not tell the two
        // apart, and the wait would not end on a failure.
        std::optional<bool> result;
        host->StartRoutine(
            UnpackZipOnWorker(pack.string(), folder.string(), ZipLimits::Current(), [&](bool ok) { result = ok; }));
        EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return result.has_value(); }));
        return result.value_or(false);
    }

    // Counts regular files at any depth; folders do not count, so a tree of empty folders gives 0.
    // The folder has to exist, or the iterator throws.
    std::size_t FilesUnder(const fs::path& folder) const {
        std::size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    }
};

TEST_F(HostileServerTest, GarbageVersionFilesAreRefused) {
    // The control case: three well-formed "path|digest" lines must give three files, so the
    // refusals further down come from the garbage and not from the way the test fetches or parses.
    const std::string good = std::string("mainapp/a.bndl|") + kDigest + "\nmainapp/b.bndl|" + kDigest +
                             "\nbytes/HotLogic.dll.bytes|" + kDigest + "\n";
    site.Put("/mainapp.txt", good);
    const auto served = FetchText("/mainapp.txt");
    ASSERT_TRUE(served);
    const auto parsed = ParseVersionFile(*served);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->files.size(), 3u);

    for (Garbage garbage : {Garbage::RandomBytes, Garbage::HugeLine, Garbage::NoNewline, Garbage::NulBytes}) {
        site.server().SetFault("/mainapp.txt", {.garbage = garbage, .garbageSize = 1u << 20});
        const auto body = FetchText("/mainapp.txt");
        ASSERT_TRUE(body) << static_cast<int>(garbage);
        std::string error;
        EXPECT_FALSE(ParseVersionFile(*body, &error)) << static_cast<int>(garbage);
        // The length bound keeps the parser from quoting its input: with a line of about 1 MiB, an
        // error that repeated it would fail here.
        EXPECT_TRUE(error.find("in version file") != std::string::npos && error.size() < 200) << error;
    }

    // An endless version file ends at the in-memory cap instead of filling the memory.
    engine::WebRequest::Limits().maxBufferedBody = 4u << 20;
    site.server().SetFault("/mainapp.txt", {.endless = true});
    EXPECT_FALSE(FetchText("/mainapp.txt"));
    // 4u << 20 is 4 * 1048576 = 4194304, so the message proves that the cap set above ended the
    // body.
    EXPECT_TRUE(log_.Contains("DownloadHandlerBuffer: a body of more than 4194304 bytes refused"));
    EXPECT_EQ(FilesUnder(dataDir()), 0u) << "nothing written";
}

TEST_F(HostileServerTest, ZipBombsAreStoppedAndThePackIsDeleted) {
    const fs::path pack = dataDir() / "room1.zip";
    // Each case trips a different check with the same 4194304 zero bytes: stated as 1000 they
    // overrun their size, stated as 3000000000 they exceed 2147483648 before their real size
    // matters, and stated truthfully they meet a free-space demand no disk can satisfy. The last
    // case stays last because its demand is still set when a further pass would fetch.
    struct Case {
        const char* name;
        std::uint32_t statedBombSize;
        std::uint64_t minFreeDisk;
        const char* why;
    } cases[] = {
        {"inflates beyond its stated size", 1000, kDefaultMinFreeDisk, "inflates beyond its stated 1000 bytes"},
        {"states more than the 2 GiB cap", 3000000000u, kDefaultMinFreeDisk, "unpack to more than 2147483648 bytes"},
        {"more than the disk can take", 4u << 20, std::numeric_limits<std::uint64_t>::max(), "do not fit"},
    };
    for (auto& c : cases) {
        const fs::path made = site.root() / "room1.zip";
        testing_support::MakeZip(made, {{"room1/a.txt", "first"}, {"room1/bomb.bin", std::string(4u << 20, '\0')}});
        // Changes only the size the archive claims for the entry; the data stays 4 MiB. The
        // archive is made afresh in each pass, so no earlier claim carries over.
        testing_support::StateSize(made, "room1/bomb.bin", c.statedBombSize);
        ASSERT_TRUE(FetchPack("/room1.zip", pack)) << c.name;
        TransferLimits::Current().minFreeDisk = c.minFreeDisk; // the disk fills up once the pack is down

        EXPECT_FALSE(UnpackOnWorker(pack, dataDir())) << c.name;
        EXPECT_FALSE(fs::exists(pack)) << c.name;
        EXPECT_FALSE(fs::exists(dataDir() / "room1/bomb.bin")) << c.name << ": nothing half-written";
        // The worker's error line reaches the log's listeners on the main thread.
        EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return log_.Contains(c.why); })) << c.name;
        // The harmless a.txt may have been unpacked before the bomb was met; without this the next
        // pass would start with its leftovers.
        fs::remove_all(dataDir() / "room1");
    }
}

// Starts from an honest, fully published tree, so that each test spoils one piece of it and the
// failure can only come from that piece.
class HostileControllerTest : public hotupdate_test::HotUpdateTest {
protected:
    HostileControllerTest() {
        // Main app 12 and level2 at 5 match the fixture's default launch configuration, so the
        // controller asks for the folders published here.
        Describe(12, {"level2:5"});
        Source("mainapp/bundles/mainapp", "manifest");
        Source("mainapp/bundles/comm.bndl", testing_support::PatternBytes(70000, 1));
        Source("level2/bundles/level2", "level2 manifest");
        Source("level2/bundles/level2_bg.bndl", testing_support::PatternBytes(200000, 6));
        Publish();
    }
    // Returns the last report, where Update returns the first that is not progress: anything
    // reported after the failure, in the extra frames RunUntilEnded runs, would show up as a
    // mismatch.
    std::string InstallSubApp(const std::string& app, int version) {
        // Cleared before the start, since RunUntilEnded stops at any ending report in the list,
        // including one from an earlier install.
        reports = {};
        Hot()->DownloadSonApp(app, version);
        EXPECT_TRUE(RunUntilEnded()) << app;
        return reports.all.empty() ? "" : reports.all.back();
    }
};

TEST_F(HostileControllerTest, AVersionFileThatIsGarbageEndlessOrRedirectedFailsTheUpdate) {
    engine::WebRequest::Limits().maxBufferedBody = 4u << 20;
    const std::string versionFile = "/android/production/12/mainapp.txt";
    struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"random bytes", {.garbage = Garbage::RandomBytes}},
        {"a huge line", {.garbage = Garbage::HugeLine, .garbageSize = 1u << 20}},
        {"no line breaks", {.garbage = Garbage::NoNewline}},
        {"NUL bytes", {.garbage = Garbage::NulBytes}},
        {"endless", {.endless = true}},
        {"a redirect to another server", {.location = "http://127.0.0.1:1" + versionFile}},
    };
    // Nothing may be installed by a failed pass, so every case meets the controller as a first
    // install and the order of the cases does not matter.
    for (auto& c : cases) {
        site.server().SetFault(versionFile, c.fault);
        EXPECT_EQ(Update("mainapp"), "fail mainapp") << c.name;
        EXPECT_FALSE(HasData("mainapp.txt")) << c.name;
        EXPECT_FALSE(HasData("mainapp")) << c.name << ": nothing installed";
    }
    // The published file was never touched, only the answer for its path, so the same address now
    // serves the real content.
    site.server().ClearFaults();
    EXPECT_EQ(Update("mainapp"), "complete mainapp") << "the next honest answer installs";
}

TEST_F(HostileControllerTest, AZipBombPackFailsTheSubAppInstallAndLeavesNothing) {
    const fs::path pack = ServerDir(5) / "level2.zip";
    fs::remove_all(site.root() / "objects");            // served by its path: the store would answer with the real pack
    for (std::uint32_t stated : {1000u, 3000000000u}) { // inflating beyond its stated size; over the 2 GiB cap
        testing_support::MakeZip(pack,
                                 {{"level2/level2", "manifest"}, {"level2/bomb.bin", std::string(4u << 20, '\0')}});
        // 3000000000 still fits the 32-bit size but lies above 2147483648, while 1000 is far below
        // the real 4194304 bytes.
        testing_support::StateSize(pack, "level2/bomb.bin", stated);
        EXPECT_EQ(InstallSubApp("level2", 5), "fail level2") << stated;
        EXPECT_FALSE(HasData("level2.zip")) << stated;
        EXPECT_FALSE(HasData("level2/bomb.bin")) << stated;
        EXPECT_FALSE(Hot()->IsAppIsInstalled("level2")) << stated;
    }
}

} // namespace
