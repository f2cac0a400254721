/*
 * Runs HTTP requests from the engine's client against a local test server and checks results,
 * handler calls, limits and log lines. The network works on its own thread, while data reaches a
 * download handler as engine frames run, so the tests pump frames until a request is done.
 * SetFault makes the server misbehave on one path, for instance by stalling, redirecting or giving
 * a false length. The limits are shared by all requests and are set before the requests they are
 * meant for. The engine must outlast the frames a test runs, though a request may outlive the
 * engine.
 */
#include "engine/net/WebRequest.h"
#include "engine/core/Version.h"
#include "engine/net/DownloadHandler.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

using namespace engine;
using content_server::Fault;
using testing_support::PatternBytes;

namespace {

// Records every call in order.
class RecordingHandler : public DownloadHandlerScript {
public:
    // The size given to the base class is the upper bound for the length of one ReceiveData call.
    // With refuse set, each call still records its data and then returns false, which tells the
    // request to stop.
    explicit RecordingHandler(bool refuse = false) : DownloadHandlerScript(262144), refuse_(refuse) {}
    void ReceiveContentLength(std::uint64_t length) override { calls.push_back("length " + std::to_string(length)); }
    bool ReceiveData(const std::uint8_t* data, int length) override {
        calls.push_back("data");
        chunkSizes.push_back(length);
        body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        // The size was pushed just above, so 1 means the first chunk. Sleeping here holds up the
        // thread that hands data over, while the transfer goes on behind it.
        if (stallFirstChunk && chunkSizes.size() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return !refuse_;
    }
    void CompleteContent() override { calls.push_back("complete"); }
    // Sets a flag and keeps the recorded data, so a test can still read it after the request is
    // disposed of.
    void Dispose() override { disposed = true; }

    std::vector<std::string> calls;
    std::vector<int> chunkSizes;
    std::string body;
    bool disposed = false;
    bool stallFirstChunk = false; // a slow main thread: the network runs ahead of the hand-over

private:
    bool refuse_;
};

class WebRequestTest : public testing_support::EngineTest {
protected:
    testing_support::ContentSite site;

    // Runs frames until the request is done or the given real time is over. It returns false in
    // the second case, so callers wrap it in ASSERT_TRUE before looking at results.
    bool Finish(WebRequest& r, double seconds = 10) {
        return testing_support::RunUntilReal(
            eng(), [&] { return r.isDone(); }, seconds);
    }
};

TEST_F(WebRequestTest, BufferHandlerGetsTheWholeBodyAndTheHeadersAreSent) {
    const std::string bytes = PatternBytes(300000);
    // Put stores the content and returns its address. The query added here is reported separately
    // by the server, without the question mark.
    WebRequest r(site.Put("/a.bin", bytes) + "?v=3");
    r.SetRequestHeader("X-Probe", "yes");
    r.SetRequestHeader("Accept-Encoding", "");
    auto body = std::make_shared<DownloadHandlerBuffer>();
    r.SetDownloadHandler(body);
    EXPECT_FALSE(r.isDone());
    r.Send();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r.result(), WebRequestResult::Success);
    EXPECT_EQ(r.responseCode(), 200);
    EXPECT_FALSE(r.isHttpError());
    EXPECT_EQ(r.error(), "");
    EXPECT_EQ(body->text(), bytes);

    auto log = site.server().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].query, "v=3");
    // Header gives a null pointer for a header that was not sent, so this is asserted before the
    // pointer is used.
    ASSERT_NE(log[0].Header("X-Probe"), nullptr);
    EXPECT_EQ(*log[0].Header("X-Probe"), "yes");
    EXPECT_EQ(log[0].Header("Accept-Encoding"), nullptr); // sent without a value: no compression asked for
    ASSERT_NE(log[0].Header("User-Agent"), nullptr);
    EXPECT_EQ(*log[0].Header("User-Agent"), "resident/" + std::string(engine::kVersion) + " (" +
                                                std::string(PlatformName(eng().App().platform())) + ")");
}

TEST_F(WebRequestTest, ScriptedHandlerGetsTheLengthThenBoundedChunksThenCompletion) {
    // 786555 bytes, three full chunks and 123 more. At no more than 262144 bytes a call, that
    // takes at least four data calls.
    const std::string bytes = PatternBytes(3 * 262144 + 123);
    WebRequest r(site.Put("/big.bin", bytes));
    auto handler = std::make_shared<RecordingHandler>();
    r.SetDownloadHandler(handler);
    r.Send();
    ASSERT_TRUE(Finish(r));
    // Guards front and back below, and makes sure that at least one call lies between the length
    // and the completion.
    ASSERT_GE(handler->calls.size(), 3u);
    EXPECT_EQ(handler->calls.front(), "length " + std::to_string(bytes.size()));
    EXPECT_EQ(handler->calls.back(), "complete");
    for (std::size_t i = 1; i + 1 < handler->calls.size(); ++i)
        EXPECT_EQ(handler->calls[i], "data");
    for (int size : handler->chunkSizes)
        EXPECT_LE(size, 262144);
    EXPECT_EQ(handler->body, bytes);
    EXPECT_EQ(r.result(), WebRequestResult::Success);
}

TEST_F(WebRequestTest, NoLengthCallWithoutALengthHeader) {
    site.Put("/c.bin", PatternBytes(1000));
    // A chunked reply carries no Content-Length, so the handler has no total to be told and its
    // first call is the data itself.
    site.server().SetFault("/c.bin", {.chunked = true});
    WebRequest r(site.Url("/c.bin"));
    auto handler = std::make_shared<RecordingHandler>();
    r.SetDownloadHandler(handler);
    r.Send();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(handler->calls.front(), "data");
    EXPECT_EQ(handler->calls.back(), "complete");
    EXPECT_EQ(handler->body, PatternBytes(1000));
}

TEST_F(WebRequestTest, SlowHandOverPausesTheTransferAndLosesNothing) {
    // 96 MiB, far more than arrives in one chunk, so a lot is still to come while the first
    // hand-over sleeps for 300 ms.
    const std::string bytes = PatternBytes(96u << 20);
    WebRequest r(site.Put("/huge.bin", bytes));
    auto handler = std::make_shared<RecordingHandler>();
    handler->stallFirstChunk = true;
    r.SetDownloadHandler(handler);
    r.Send();
    ASSERT_TRUE(Finish(r, 60));
    EXPECT_EQ(r.result(), WebRequestResult::Success);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies of 96 MiB on a
    // mismatch.
    EXPECT_TRUE(handler->body == bytes);
}

TEST_F(WebRequestTest, HttpStatusesSetTheCodeAndTheResult) {
    site.Put("/f.bin", "body");
    struct Case {
        int status;
        WebRequestResult result;
        std::string error;
    } cases[] = {
        {404, WebRequestResult::ProtocolError, "HTTP/1.1 404 Not Found"},
        {500, WebRequestResult::ProtocolError, "HTTP/1.1 500 Internal Server Error"},
        {206, WebRequestResult::Success, ""},
        {304, WebRequestResult::Success, ""},
    };
    // Statuses from 400 up count as errors and put the status line in error(). 206 and 304 lie
    // below that and are successes with no error text. No handler is set, so a request must manage
    // without one.
    for (auto& c : cases) {
        site.server().SetFault("/f.bin", {.status = c.status});
        WebRequest r(site.Url("/f.bin"));
        r.Send();
        ASSERT_TRUE(Finish(r)) << c.status;
        EXPECT_EQ(r.responseCode(), c.status);
        EXPECT_EQ(r.result(), c.result) << c.status;
        EXPECT_EQ(r.isHttpError(), c.status >= 400);
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST_F(WebRequestTest, ResponseCodeIsZeroUntilTheHeadersArrive) {
    site.Put("/slow.bin", "late");
    site.server().SetFault("/slow.bin", {.delaySeconds = 0.3});
    WebRequest r(site.Url("/slow.bin"));
    r.Send();
    eng().RunFrames(10);
    EXPECT_EQ(r.responseCode(), 0);
    // A request that has been sent but not answered reports InProgress and code 0, so 0 can be
    // read as "no reply yet".
    EXPECT_EQ(r.result(), WebRequestResult::InProgress);
    EXPECT_FALSE(r.isDone());
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r.responseCode(), 200);
}

TEST_F(WebRequestTest, BrokenTransfersAreConnectionErrorsWithoutCompletion) {
    site.Put("/f.bin", PatternBytes(200000));
    // Short enough that the stalled and the silent server fail well inside the 10 seconds Finish
    // allows. The "no headers" case would otherwise answer after 5 seconds and succeed.
    WebRequest::SetStallTimeout(0.3);
    struct Case {
        const char* name;
        Fault fault;
    } cases[] = {
        {"reset", {.resetAfter = 5000}},
        {"lying length", {.truncateAfter = 5000, .lyingLength = true}},
        {"chunked body cut", {.truncateAfter = 5000, .lyingLength = true, .chunked = true}},
        {"stall", {.stallAfter = 5000}},
        {"no headers", {.delaySeconds = 5}},
    };
    for (auto& c : cases) {
        site.server().SetFault("/f.bin", c.fault);
        WebRequest r(site.Url("/f.bin"));
        auto handler = std::make_shared<RecordingHandler>();
        r.SetDownloadHandler(handler);
        r.Send();
        ASSERT_TRUE(Finish(r)) << c.name;
        EXPECT_EQ(r.result(), WebRequestResult::ConnectionError) << c.name;
        EXPECT_NE(r.error(), "") << c.name;
        // Some faults end the request before any data, leaving no calls at all. The empty check
        // comes first because back() on an empty vector is undefined.
        EXPECT_TRUE(handler->calls.empty() || handler->calls.back() != "complete") << c.name;
    }
}

TEST_F(WebRequestTest, UnreachableServerAndTimeOutAreConnectionErrors) {
    int closedPort;
    {
        // The server is started just to be given a port and is gone at the end of the block, so
        // the connection below finds nobody listening there.
        testing_support::ContentSite gone;
        closedPort = gone.server().port();
    }
    WebRequest refused("http://127.0.0.1:" + std::to_string(closedPort) + "/a");
    refused.Send();
    ASSERT_TRUE(Finish(refused));
    EXPECT_EQ(refused.result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(refused.responseCode(), 0);

    site.Put("/late.bin", "x");
    site.server().SetFault("/late.bin", {.delaySeconds = 10});
    WebRequest late(site.Url("/late.bin"));
    // The server would answer after 10 seconds, which is inside the 30 allowed below, so without
    // this time-out the request would end in success.
    late.SetTimeout(1);
    late.Send();
    ASSERT_TRUE(Finish(late, 30)); // a bound, not the time it takes
    EXPECT_EQ(late.result(), WebRequestResult::ConnectionError);
}

TEST_F(WebRequestTest, RefusedDataIsADataProcessingError) {
    WebRequest r(site.Put("/f.bin", PatternBytes(100000)));
    auto handler = std::make_shared<RecordingHandler>(true);
    r.SetDownloadHandler(handler);
    r.Send();
    ASSERT_TRUE(Finish(r));
    EXPECT_EQ(r.result(), WebRequestResult::DataProcessingError);
    // The first false ends the hand-over: one chunk recorded, and neither a second one nor a
    // completion after it.
    EXPECT_EQ(handler->chunkSizes.size(), 1u);
    EXPECT_NE(handler->calls.back(), "complete");
}

TEST_F(WebRequestTest, AbortEndsAtOnceAndDisposeReleasesTheHandlerPerTheFlag) {
    site.Put("/held.bin", PatternBytes(100000));
    site.server().SetFault("/held.bin", {.stallAfter = 10});
    for (bool disposeHandler : {true, false}) {
        WebRequest r(site.Url("/held.bin"));
        auto handler = std::make_shared<RecordingHandler>();
        r.SetDownloadHandler(handler);
        r.SetDisposeDownloadHandlerOnDispose(disposeHandler);
        r.Send();
        // Waits for the 10 bytes the server sends before it stalls, so that the abort hits a
        // transfer under way and the size check below has a fixed number to compare.
        ASSERT_TRUE(testing_support::RunUntilReal(eng(), [&] { return !handler->body.empty(); }));
        r.Abort();
        EXPECT_TRUE(r.isDone());
        EXPECT_EQ(r.result(), WebRequestResult::ConnectionError);
        // Gives anything still queued a chance to be delivered, which would show as a body longer
        // than 10 bytes.
        eng().RunFrames(3);
        EXPECT_EQ(handler->body.size(), 10u); // nothing more after the abort
        r.Dispose();
        // A second Dispose must change nothing. The request lets go of its handler in both passes;
        // the flag decides just whether the handler's own Dispose is called.
        r.Dispose();
        EXPECT_EQ(r.downloadHandler(), nullptr);
        EXPECT_EQ(handler->disposed, disposeHandler);
    }
}

TEST_F(WebRequestTest, RedirectsAreFollowedUnlessTheLimitsRefuseThem) {
    testing_support::ContentSite other; // the same host on another port: another server
    other.Put("/there.bin", "over there");
    site.Put("/here.bin", "right here");
    site.server().SetFault("/same", {.location = "/here.bin"});
    // A relative address is resolved against the request's own path, so "here.bin" from /relative
    // becomes /here.bin.
    site.server().SetFault("/relative", {.status = 301, .location = "here.bin"});
    site.server().SetFault("/away", {.location = other.Url("/there.bin")});
    site.server().SetFault("/loop", {.status = 307, .location = "/loop"});
    site.server().SetFault("/ftp", {.location = "ftp://127.0.0.1/x"});
    using P = RedirectPolicy;
    // A redirect that is refused leaves its own status as the response code, such as 302, and an
    // empty body. The loop below uses that empty body to choose which checks apply.
    struct Case {
        const char* path;
        RedirectPolicy policy;
        long code;
        std::string body; // "" for a refused redirect
        const char* why = "";
    } cases[] = {
        {"/same", P::Refuse, 302, "", "redirects are not followed"},
        {"/same", P::SameHost, 200, "right here"},
        {"/relative", P::SameHost, 200, "right here"},
        {"/away", P::SameHost, 302, "", "it leads to another server"},
        {"/away", P::AnyHost, 200, "over there"},
        {"/loop", P::AnyHost, 307, "", "too many redirects"},
        {"/ftp", P::AnyHost, 302, "", "not an http or https address"},
    };
    EXPECT_EQ(WebRequest::Limits().redirects, P::AnyHost) << "CDNs and object stores redirect";
    EXPECT_EQ(WebRequest::Limits().maxRedirects, 5);
    // Set after the default of 5 has been checked. The /loop path then makes one request and three
    // hops, and stops at the fourth redirect with code 307.
    WebRequest::Limits().maxRedirects = 3;
    for (auto& c : cases) {
        WebRequest::Limits().redirects = c.policy;
        // The query stands for something that must stay out of the log. The warnings are expected
        // to show it as "?<redacted>", and the whole log is searched for the word after the loop.
        WebRequest r(site.Url(c.path) + "?sig=secret");
        auto body = std::make_shared<DownloadHandlerBuffer>();
        r.SetDownloadHandler(body);
        r.Send();
        ASSERT_TRUE(Finish(r)) << c.path;
        EXPECT_EQ(r.responseCode(), c.code) << c.path;
        EXPECT_EQ(body->text(), c.body) << c.path;
        if (c.body.empty()) {
            EXPECT_EQ(r.result(), WebRequestResult::ProtocolError) << c.path;
            EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
            const auto warnings = log_.Messages(LogType::Warning);
            ASSERT_FALSE(warnings.empty()) << c.path;
            EXPECT_TRUE(warnings.back().starts_with("WebRequest: " + site.Url(c.path) + "?<redacted>: Redirect "))
                << warnings.back();
            EXPECT_NE(warnings.back().find(c.why), std::string::npos) << warnings.back();
        } else {
            EXPECT_EQ(r.result(), WebRequestResult::Success) << c.path;
        }
    }
    EXPECT_FALSE(log_.Contains("secret"));

    // Each hop followed is a debug line, nothing at the ordinary level.
    const auto hopLine = "WebRequest: " + site.Url("/same") + "?<redacted>: Redirect 302 to " + site.Url("/here.bin");
    const auto hops = [&] {
        const auto lines = log_.Messages(LogType::Log);
        return std::count(lines.begin(), lines.end(), hopLine);
    };
    // The loop has already followed /same twice in all but its refused case's policy, yet at the
    // ordinary level no hop line may appear.
    EXPECT_EQ(hops(), 0);
    Log::SetLevel(LogLevel::Debug);
    {
        WebRequest r(site.Url("/same") + "?sig=secret");
        r.Send();
        ASSERT_TRUE(Finish(r));
        EXPECT_EQ(r.responseCode(), 200);
    }
    Log::SetLevel(LogLevel::Info);
    // The network thread's line reaches the log's listeners on the main thread, at the latest by now.
    Log::DeliverPending();
    EXPECT_EQ(hops(), 1);
    auto loops = site.server().Requests();
    EXPECT_EQ(std::count_if(loops.begin(), loops.end(), [](auto& q) { return q.path == "/loop"; }), 4)
        << "the first request and three hops";
    engine_.reset(); // closes the kept-alive connection to the other server before it stops
}

TEST_F(WebRequestTest, HeadersDribbledOutEndAtTheHeaderTimeOutNotTheStallTimeOut) {
    site.Put("/slow.bin", "slow");
    // Header lines without end, a byte every 0.01 s: each byte comes hundreds of times within the stall
    // time-out. Two requests dribble side by side, one without a header time-out: when the header time-out
    // has ended the other, the stall time-out has not ended this one. Order, not duration, so a loaded
    // machine cannot tip it.
    site.server().SetFault("/slow.bin", {.endless = true, .slowHeaders = 0.01});
    WebRequest::Limits().stallSeconds = 5;
    // Zero switches the header time-out off. The limits are changed again before the second
    // request while the first is running, so this test relies on a request keeping the values it
    // started with.
    WebRequest::Limits().headerSeconds = 0;
    WebRequest alone(site.Url("/slow.bin"));
    alone.Send();
    WebRequest::Limits().headerSeconds = 0.5;
    WebRequest bounded(site.Url("/slow.bin"));
    bounded.Send();
    ASSERT_TRUE(Finish(bounded, 30));
    // Checked after the other request has ended. Bytes that keep arriving hold off the stall
    // time-out, so this one must still be running.
    EXPECT_FALSE(alone.isDone()) << "the stall time-out alone never ends it";
    EXPECT_EQ(bounded.result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(bounded.error(), "No complete response headers within 0.5 seconds");
    EXPECT_EQ(bounded.responseCode(), 0);
    // The server sends this request headers without end, so it has to be stopped by hand.
    alone.Abort();

    site.server().SetFault("/slow.bin", {.slowHeaders = 0.001});
    WebRequest::Limits().headerSeconds = 30; // the headers take about 0.1 s
    WebRequest slowButInTime(site.Url("/slow.bin"));
    auto body = std::make_shared<DownloadHandlerBuffer>();
    slowButInTime.SetDownloadHandler(body);
    slowButInTime.Send();
    ASSERT_TRUE(Finish(slowButInTime, 60));
    EXPECT_EQ(slowButInTime.result(), WebRequestResult::Success);
    EXPECT_EQ(body->text(), "slow");
}

TEST_F(WebRequestTest, BufferedBodiesStopAtTheCap) {
    // 1 MiB, the 1048576 named in the expected error message.
    constexpr std::uint64_t kCap = 1u << 20;
    WebRequest::Limits().maxBufferedBody = kCap;
    site.Put("/v.txt", "version");
    struct Case {
        const char* name;
        Fault fault;
        WebRequestResult result;
        // Left empty for the endless body without a length, where the amount buffered before the
        // refusal depends on how the data arrives.
        std::optional<std::size_t> kept; // what the buffer holds at the end, when it is known
    } cases[] = {
        {"endless", {.endless = true}, WebRequestResult::DataProcessingError, std::nullopt},
        {"announced 2 GiB", {.contentLength = 2147483648u}, WebRequestResult::DataProcessingError, 0},
        {"endless over the cap",
         {.endless = true, .contentLength = kCap + 1},
         WebRequestResult::DataProcessingError,
         0},
        {"at the cap", {.endless = true, .contentLength = kCap}, WebRequestResult::Success, kCap},
    };
    // An announced length over the cap is refused before any data is kept, hence 0 bytes. Without
    // a length the refusal comes once the data would pass the cap. A body of exactly 1048576 bytes
    // is still accepted, so the cap is inclusive.
    for (auto& c : cases) {
        site.server().SetFault("/v.txt", c.fault);
        WebRequest r(site.Url("/v.txt"));
        auto body = std::make_shared<DownloadHandlerBuffer>();
        r.SetDownloadHandler(body);
        r.Send();
        ASSERT_TRUE(Finish(r)) << c.name;
        EXPECT_EQ(r.result(), c.result) << c.name << ": " << r.error();
        EXPECT_LE(body->data().size(), kCap) << c.name;
        // With no known size the buffer is compared with itself, which holds trivially, and the
        // cap check above is what counts.
        EXPECT_EQ(body->data().size(), c.kept.value_or(body->data().size())) << c.name;
        if (c.result != WebRequestResult::Success) {
            EXPECT_EQ(log_.Messages(LogType::Error).back(),
                      "DownloadHandlerBuffer: a body of more than 1048576 bytes refused")
                << c.name;
        }
    }
}

TEST_F(WebRequestTest, RequestsMayOutliveTheEngine) {
    site.Put("/held.bin", PatternBytes(100000));
    site.server().SetFault("/held.bin", {.stallAfter = 10});
    // Held by pointer so that the test can choose the moment of destruction, after the engine has
    // gone.
    auto r = std::make_unique<WebRequest>(site.Url("/held.bin"));
    r->Send();
    eng().RunFrames(2);
    // Stopping the engine has to finish the stalled request as a connection error, as no frame
    // will run to do it later.
    engine_.reset();
    EXPECT_TRUE(r->isDone());
    EXPECT_EQ(r->result(), WebRequestResult::ConnectionError);
    // Destroying the request now must work without an engine to report to.
    r.reset();
}

} // namespace
