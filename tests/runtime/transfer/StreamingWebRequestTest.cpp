/*
 * Checks a web request that streams its body straight to a file, and the downloader that counts
 * and writes the bytes. The transfer starts in the request's constructor, which also creates the
 * file; a routine may then co_await the request, with OnProgress called on each frame of the wait.
 * Dispose ends the transfer and releases the file, so most tests dispose before they look at what
 * was written. The last test feeds the downloader by hand, without a server or an engine.
 */
#include "runtime/transfer/StreamingWebRequest.h"
#include "engine/core/SceneObject.h"
#include "engine/net/WebRequest.h"
#include "runtime/transfer/StreamingDownloader.h"
#include "runtime/transfer/TransferLimits.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"
#include "tests/common/SmallDisk.h"

#include <cstdio>
#include <limits>

using namespace resident;
using content_server::Fault;
using engine::LogType;
using testing_support::PatternBytes;
using testing_support::ReadFile;

namespace {

// Has no behaviour of its own; it is there because a routine needs a component to run on.
class Host : public engine::Behaviour {};

class StreamingWebRequestTest : public testing_support::EngineTest {
protected:
    testing_support::ContentSite site;
    Host* host = engine::SceneObject::Create("Host")->AddComponent<Host>();
    std::string local = (dataDir() / "pack.zip_").string();

    // One call of OnProgress: the frame it came in and the value it passed.
    struct Poll {
        int64_t frame;
        float progress;
    };

    // Waits on the request in a routine, as callers do, recording each progress report with its frame.
    // Answers the frame the routine resumed in, or -1 when it didn't within the bound.
    int64_t Await(StreamingWebRequest& r, std::vector<Poll>* polls = nullptr) {
        if (polls)
            r.OnProgress = [this, polls](float p) { polls->push_back({eng().GetTime().frameCount, p}); };
        int64_t resumedIn = -1;
        // The lambda captures nothing and takes what it needs as parameters. A coroutine keeps its
        // parameters in its own frame, whereas captures would belong to the temporary lambda and
        // be gone by the time the routine resumes.
        host->StartRoutine([](engine::Engine& e, StreamingWebRequest& req, int64_t& at) -> engine::Routine {
            co_await req;
            at = e.GetTime().frameCount;
        }(eng(), r, resumedIn));
        testing_support::RunUntilReal(eng(), [&] { return resumedIn >= 0; });
        return resumedIn;
    }
};

TEST_F(StreamingWebRequestTest, StreamsTheBodyToTheFileWithProgressFromTheLengthHeader) {
    const std::string bytes = PatternBytes(200000);
    site.Put("/pack.zip", bytes);
    // At 1,000,000 bytes per second the 200000 bytes take about 0.2 seconds, long enough for
    // several polls to see a partial transfer.
    site.server().SetFault("/pack.zip", {.bytesPerSecond = 1000000});
    StreamingWebRequest r(site.Url("/pack.zip"), local, 50); // the server's length replaces the caller's
    std::vector<Poll> polls;
    const int64_t resumed = Await(r, &polls);
    ASSERT_GE(resumed, 0);
    EXPECT_FALSE(r.IsError());
    r.Dispose();
    EXPECT_FALSE(r.IsError()) << "disposing a whole transfer is no error";
    EXPECT_TRUE(ReadFile(local) == bytes);

    // One report per poll, every frame, the last in the frame the wait ended.
    ASSERT_FALSE(polls.empty());
    for (std::size_t i = 1; i < polls.size(); ++i) {
        EXPECT_EQ(polls[i].frame, polls[i - 1].frame + 1);
        EXPECT_GE(polls[i].progress, polls[i - 1].progress);
    }
    EXPECT_EQ(polls.back().frame, resumed);
    EXPECT_EQ(polls.back().progress, 1.0f);
    // Without a value from the middle, a progress that jumped from 0 to 1 would pass the checks
    // above.
    EXPECT_TRUE(
        std::any_of(polls.begin(), polls.end(), [](auto& p) { return p.progress > 0.1f && p.progress < 0.9f; }));
}

// A chunked answer announces no length. With the caller's 200000 progress runs up to 1; with 0
// there is nothing to divide by, and it stays 0 even for a body that arrived whole.
TEST_F(StreamingWebRequestTest, WithoutALengthHeaderProgressUsesTheCallersSizeOrStaysZero) {
    const std::string bytes = PatternBytes(200000);
    site.Put("/pack.zip", bytes);
    site.server().SetFault("/pack.zip", {.chunked = true, .bytesPerSecond = 1000000});
    for (int size : {static_cast<int>(bytes.size()), 0}) {
        StreamingWebRequest r(site.Url("/pack.zip"), local, size);
        std::vector<Poll> polls;
        ASSERT_GE(Await(r, &polls), 0);
        EXPECT_FALSE(r.IsError());
        EXPECT_EQ(r.Progress(), size ? 1.0f : 0.0f);
        bool between =
            std::any_of(polls.begin(), polls.end(), [](auto& p) { return p.progress > 0 && p.progress < 1; });
        EXPECT_EQ(between, size != 0);
        if (!size) {
            for (auto& p : polls)
                EXPECT_EQ(p.progress, 0.0f);
        }
        r.Dispose();
        EXPECT_TRUE(ReadFile(local) == bytes);
    }
}

// Even 206 and 304, which are no failures in HTTP terms, count as errors here, because the file
// would not hold the whole body.
TEST_F(StreamingWebRequestTest, StatusesOtherThan200EndTheWaitWithTheErrorLine) {
    site.Put("/pack.zip", PatternBytes(100000));
    for (int status : {404, 206, 304}) {
        // A held body: the wait must end on the status alone.
        site.server().SetFault("/pack.zip", {.status = status, .stallAfter = 100});
        StreamingWebRequest r(site.Url("/pack.zip"), local, 0);
        ASSERT_GE(Await(r), 0) << status;
        EXPECT_TRUE(r.IsError());
        EXPECT_EQ(log_.Messages(LogType::Error).back(), "SingleStreamingWebRequest:" + std::to_string(status));
        r.Dispose();
    }
}

// The server is silent for 0.3 seconds, so during the first ten frames there is no status yet.
// That state must read as waiting, not as a failure.
TEST_F(StreamingWebRequestTest, CodeZeroWhileConnectingIsNoError) {
    site.Put("/pack.zip", "late");
    site.server().SetFault("/pack.zip", {.delaySeconds = 0.3});
    StreamingWebRequest r(site.Url("/pack.zip"), local, 0);
    eng().RunFrames(10);
    EXPECT_TRUE(r.IsWaiting());
    EXPECT_FALSE(r.IsError());
    ASSERT_GE(Await(r), 0);
    EXPECT_FALSE(r.IsError());
}

TEST_F(StreamingWebRequestTest, AFileAlreadyThereIsDeletedAtConstructionEvenWhenTheTransferFails) {
    testing_support::WriteFile(local, "old content");
    StreamingWebRequest r(site.Url("/missing.zip"), local, 0);
    // The old file is already replaced by an empty one before any frame has run, so a caller can't
    // get the previous content back when the download fails.
    EXPECT_EQ(std::filesystem::file_size(local), 0u);
    ASSERT_GE(Await(r), 0);
    EXPECT_TRUE(r.IsError());
    r.Dispose();
    EXPECT_NE(ReadFile(local), "old content");
}

TEST_F(StreamingWebRequestTest, BrokenTransfersAreErrors) {
    site.Put("/pack.zip", PatternBytes(300000));
    // Keeps the stall case short: the transfer is given up after 0.3 seconds without data.
    engine::WebRequest::SetStallTimeout(0.3);
    struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"reset", {.resetAfter = 70000}},
        {"lying length", {.truncateAfter = 70000, .lyingLength = true}},
        {"chunked body cut", {.truncateAfter = 70000, .lyingLength = true, .chunked = true}},
        {"stall", {.stallAfter = 70000}},
    };
    for (auto& c : cases) {
        site.server().SetFault("/pack.zip", c.fault);
        StreamingWebRequest r(site.Url("/pack.zip"), local, 0);
        ASSERT_GE(Await(r), 0) << c.name;
        // The error must survive Dispose, since callers may ask for it after they have released
        // the file.
        r.Dispose();
        EXPECT_TRUE(r.IsError()) << c.name;
        EXPECT_TRUE(log_.Messages(LogType::Error).back().starts_with("SingleStreamingWebRequest:")) << c.name;
        EXPECT_LT(std::filesystem::file_size(local), 300000u) << c.name;
    }
}

TEST_F(StreamingWebRequestTest, BodiesBeyondTheFileCapOrTheDiskMarginAreRefused) {
    site.Put("/pack.zip", PatternBytes(100000));
    constexpr auto kNoRoom = std::numeric_limits<std::uint64_t>::max(); // a margin no disk leaves
    // A fresh object holds the default limits. Each case sets both limits, so none inherits those
    // of the case before it.
    const TransferLimits defaults;
    struct Case {
        const char* name;
        Fault fault;
        std::uint64_t maxFileSize, minFreeDisk;
        std::uintmax_t writtenAtMost;
        // Part of the expected refusal line. The first case announces 2147483648 bytes, one more
        // than the default cap, and is refused on the header alone, with nothing written; the
        // endless body can only be stopped while it arrives, so up to 1048576 bytes may be on
        // disk.
        std::string why;
    } cases[] = {
        {"announced 2 GiB",
         {.contentLength = 2147483648u},
         defaults.maxFileSize,
         defaults.minFreeDisk,
         0,
         "the body exceeds 2147483647 bytes"},
        {"endless body", {.endless = true}, 1u << 20, defaults.minFreeDisk, 1u << 20, "the body exceeds 1048576 bytes"},
        {"announced beyond the free space", {}, defaults.maxFileSize, kNoRoom, 0, "100000 more bytes do not fit: "},
        {"unannounced beyond the free space",
         {.chunked = true},
         defaults.maxFileSize,
         kNoRoom,
         0,
         "bytes to be kept free"},
    };
    for (auto& c : cases) {
        site.server().SetFault("/pack.zip", c.fault);
        TransferLimits::Current().maxFileSize = c.maxFileSize;
        TransferLimits::Current().minFreeDisk = c.minFreeDisk;
        StreamingWebRequest r(site.Url("/pack.zip"), local, 0);
        ASSERT_GE(Await(r), 0) << c.name;
        r.Dispose();
        EXPECT_TRUE(r.IsError()) << c.name;
        EXPECT_LE(std::filesystem::file_size(local), c.writtenAtMost) << c.name;
        const auto errors = log_.Messages(LogType::Error);
        // A refusal logs two lines, first the downloader's reason and then the request's own
        // error, so the reason is the last but one.
        ASSERT_GE(errors.size(), 2u) << c.name;
        EXPECT_TRUE(errors[errors.size() - 2].starts_with("StreamingDownloader>>> refused: "))
            << errors[errors.size() - 2];
        EXPECT_NE(errors[errors.size() - 2].find(c.why), std::string::npos) << errors[errors.size() - 2];
        EXPECT_TRUE(errors.back().starts_with("SingleStreamingWebRequest:")) << c.name;
    }
}

// A body of 6 MiB meets 4 MiB of free space. With a margin of 1 MiB the transfer must stop after
// about 3 MiB; with a margin of 0 it goes on until the disk itself refuses a write.
TEST_F(StreamingWebRequestTest, OnADiskThatFillsUpTheTransferFailsAndKeepsTheMargin) {
    testing_support::SmallDisk disk(8u << 20);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why();
    site.Put("/pack.zip", PatternBytes(6u << 20));
    site.server().SetFault("/pack.zip", {.chunked = true}); // no length to refuse up front
    const std::string onDisk = (disk.path() / "pack.zip").string();
    disk.FillUntilFree(4u << 20);
    for (std::uint64_t margin : {std::uint64_t{1} << 20, std::uint64_t{0}}) { // the margin, then the disk itself
        TransferLimits::Current().minFreeDisk = margin;
        StreamingWebRequest r(site.Url("/pack.zip"), onDisk, 0);
        ASSERT_GE(Await(r), 0) << margin;
        r.Dispose();
        EXPECT_TRUE(r.IsError()) << margin;
        EXPECT_LT(std::filesystem::file_size(onDisk), 4u << 20) << margin;
        EXPECT_GE(disk.Free(), margin) << "the margin stays free";
        // Gives the space back, so that the second pass starts with the same room as the first.
        std::filesystem::remove(onDisk);
    }
}

// No routine waits here: progress moves with the frames alone. The server sends 1000 of 100000
// bytes and then stalls, so the transfer is certain to be running when it is disposed.
TEST_F(StreamingWebRequestTest, DisposeStopsARunningTransferAndMayBeRepeated) {
    site.Put("/pack.zip", PatternBytes(100000));
    site.server().SetFault("/pack.zip", {.stallAfter = 1000});
    StreamingWebRequest r(site.Url("/pack.zip"), local, 0);
    ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return r.Progress() > 0; }));
    r.Dispose();
    r.Dispose();
    EXPECT_FALSE(r.IsWaiting());
    EXPECT_TRUE(r.IsError()) << "the file holds only part of the body";
    EXPECT_EQ(r.Progress(), 0.0f);
    eng().RunFrames(3);
    // The size is read after three more frames to show that nothing is written once Dispose has
    // returned.
    EXPECT_EQ(std::filesystem::file_size(local), 1000u);
    std::filesystem::rename(local, local + "moved"); // closed and free to move
}

// An unusable path is reported by an exception from the constructor, not through IsError, so
// callers need to handle both.
TEST_F(StreamingWebRequestTest, AFileThatCannotBeCreatedReachesTheCaller) {
    EXPECT_THROW(StreamingWebRequest(site.Url("/x"), (dataDir() / "no/such/dir/f").string(), 0),
                 std::filesystem::filesystem_error);
}

TEST(StreamingDownloader, CountsWrittenBytesAgainstTheExpectedLength) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    StreamingDownloader d(16, file, 40);
    const std::uint8_t chunk[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // A null pointer or a length of zero is turned down with false and leaves the count unchanged.
    EXPECT_FALSE(d.ReceiveData(nullptr, 10));
    EXPECT_FALSE(d.ReceiveData(chunk, 0));
    EXPECT_EQ(d.GetProgress(), 0.0f);
    // 10 of the expected 40 bytes give 0.25. When the length becomes 20, the same 10 bytes count
    // as 0.5, and the next 10 complete it.
    EXPECT_TRUE(d.ReceiveData(chunk, 10));
    EXPECT_EQ(d.Progress(), 0.25f);
    EXPECT_FALSE(d.IsComplete());
    d.ReceiveContentLength(20); // the server's length replaces the caller's
    EXPECT_EQ(d.GetProgress(), 0.5f);
    EXPECT_TRUE(d.ReceiveData(chunk, 10));
    EXPECT_EQ(d.GetProgress(), 1.0f);
    EXPECT_TRUE(d.IsComplete());
    EXPECT_EQ(std::ftell(file), 20);
    std::fclose(file);

    // Without a file the bytes are still accepted. With no expected length either, progress stays
    // 0 and IsComplete stays false even after CompleteContent, so neither can tell a caller that
    // such a body has ended.
    StreamingDownloader unknown(16, nullptr, 0);
    EXPECT_TRUE(unknown.ReceiveData(chunk, 10));
    unknown.CompleteContent();
    EXPECT_EQ(unknown.GetProgress(), 0.0f);
    EXPECT_FALSE(unknown.IsComplete());
}

} // namespace
