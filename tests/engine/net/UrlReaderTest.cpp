/*
 * Checks that one reader type handles plain paths, file URLs and web addresses alike, and that
 * each kind of failure gives its own error text. Read starts a routine on a scene component,
 * awaits the reader there, and runs the engine until the routine has resumed. The reader is handed
 * back finished, so tests look at its text, bytes and error directly.
 */
#include "engine/net/UrlReader.h"
#include "engine/core/SceneObject.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"

using namespace engine;
using testing_support::PatternBytes;

namespace {

class Host : public Behaviour {};

class UrlReaderTest : public testing_support::EngineTest {
protected:
    testing_support::ContentSite site;
    testing_support::TempDir files;

    // Reads through a routine, as callers do; answers the reader once the routine has resumed.
    std::unique_ptr<UrlReader> Read(const std::string& url) {
        auto* host = SceneObject::Create("Host")->AddComponent<Host>();
        auto reader = std::make_unique<UrlReader>(url);
        bool resumed = false;
        // The lambda takes the reader and the flag as parameters instead of capturing them. The
        // closure object is a temporary that is gone after this statement, while the suspended
        // coroutine goes on; captures would dangle, whereas the references here point at objects
        // that live through the wait below.
        host->StartRoutine([](UrlReader& r, bool& done) -> Routine {
            co_await r;
            done = true;
        }(*reader, resumed));
        EXPECT_TRUE(testing_support::RunUntilReal(eng(), [&] { return resumed; })) << url;
        EXPECT_TRUE(reader->isDone());
        return reader;
    }
};

TEST_F(UrlReaderTest, ReadsPlainPathsFileUrlsAndWebAddresses) {
    const std::string bytes = PatternBytes(100000);
    testing_support::WriteFile(files.path() / "a dir/f.bin", bytes);
    const std::string path = (files.path() / "a dir/f.bin").string();
    std::string escaped = path;
    // 5 is the length of "a dir". A file URL must work with the space both raw and
    // percent-encoded.
    escaped.replace(escaped.find("a dir"), 5, "a%20dir");
    for (const std::string& url : {path, "file://" + path, "file://" + escaped, site.Put("/f.bin", bytes)}) {
        auto r = Read(url);
        EXPECT_EQ(r->error(), "") << url;
        EXPECT_EQ(r->text(), bytes) << url;
        EXPECT_EQ(r->bytes().size(), bytes.size()) << url;
    }
}

TEST_F(UrlReaderTest, ReportsWhyAReadFailed) {
    const std::string missing = (files.path() / "missing.txt").string();
    // The two spellings of the missing path expect the same message, so the file prefix has to be
    // stripped before the error text is built.
    struct Case {
        std::string url;
        std::string error;
    } cases[] = {
        {missing, "Couldn't read " + missing + ": No such file or directory"},
        {"file://" + missing, "Couldn't read " + missing + ": No such file or directory"},
        {site.Url("/missing.txt"), "HTTP/1.1 404 Not Found"},
        {"jar:file:///base.apk!/assets/a", "Unsupported URL: jar:file:///base.apk!/assets/a"},
    };
    for (auto& c : cases) {
        auto r = Read(c.url);
        EXPECT_EQ(r->error(), c.error) << c.url;
    }
    EXPECT_TRUE(Read(missing)->bytes().empty());
}

} // namespace
