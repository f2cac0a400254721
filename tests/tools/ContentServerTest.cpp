/*
 * Exercises the content server over real sockets, comparing the bytes it sends with the exact
 * answers expected. Most tests use a fixture with its own site: they put files in it, set a fault
 * on a path where needed, send a request through RawGet and check the head, the body and how the
 * connection ended. Faults stay set on the server between requests, so tests that loop over cases
 * depend on each SetFault taking the place of the one before. The last tests run the server as a
 * separate command and check its output and exit status.
 */
#include "engine/core/Version.h"
#include "tests/common/Command.h"
#include "tests/common/ContentSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <regex>

// POSIX leaves it to the program to declare this. It is handed to posix_spawn so that the spawned
// server gets the test's own environment.
extern char** environ;

using content_server::Fault;
using testing_support::ContentSite;
using testing_support::PatternBytes;

namespace {

// At most one of the three flags is set, since each of them ends the reading loop. None is set
// when RawGet stopped at maxBytes, failed to connect or met some other socket error.
struct RawResponse {
    std::string head;    // status line and headers
    std::string body;    // as it came over the wire
    bool closed = false; // the server ended the connection
    bool reset = false;
    bool quiet = false; // nothing more arrived for the quiet time, the connection still open
};

// One GET over a plain socket, read until the connection ends or goes quiet (or maxBytes have come, for
// endless answers), so the test sees exactly what the server sent.
RawResponse RawGet(int port, const std::string& target, const std::string& headers = "", double quietSeconds = 5,
                   std::size_t maxBytes = std::string::npos) {
    RawResponse r;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // ADD_FAILURE records the failure and lets the function go on to return its empty answer. The
    // ASSERT macros return without a value, so they do not compile in a function that returns one.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        ADD_FAILURE() << "couldn't connect";
        return r;
    }
    // Whatever is passed in headers must end each line with CRLF, because the CRLF added last is
    // the blank line that closes the request. Asking for Connection: close lets the end of the
    // connection mark the end of the body, without trusting any length the server announces.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string all;
    char buf[65536];
    // The limit is checked before each read, so the result can pass maxBytes by up to one buffer
    // less a byte.
    while (all.size() < maxBytes) {
        pollfd p{fd, POLLIN, 0};
        // The time limit is for one wait, not the whole answer: it starts again after each piece.
        // With 0.5 it is 500 ms, so a slow but steady answer is still read to its end.
        if (::poll(&p, 1, static_cast<int>(quietSeconds * 1000)) == 0) {
            r.quiet = true;
            break;
        }
        // Zero means the server ended the connection in an orderly way and sets closed. A negative
        // result sets reset only for ECONNRESET, which keeps a deliberate reset apart from other
        // errors.
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            all.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        (n == 0 ? r.closed : r.reset) = n == 0 || errno == ECONNRESET;
        break;
    }
    ::close(fd);
    // The blank line goes into neither part, so the last header in head has no CRLF after it. If
    // the blank line never came, end is npos, everything received lands in head and the body stays
    // empty.
    auto end = all.find("\r\n\r\n");
    r.head = all.substr(0, end);
    if (end != std::string::npos)
        r.body = all.substr(end + 4);
    return r;
}

// Undoes chunked transfer coding and tells through complete whether the closing chunk of size zero
// was seen. For "5\r\nhello\r\n0\r\n\r\n" the first eol is 1, five bytes are taken from offset 3,
// and at moves to 1 + 2 + 5 + 2 = 10, where the zero stands. A body cut short gives the data that
// came, with complete false.
std::string Dechunk(const std::string& body, bool* complete) {
    std::string out;
    std::size_t at = 0;
    *complete = false;
    while (at < body.size()) {
        auto eol = body.find("\r\n", at);
        if (eol == std::string::npos)
            break;
        // Chunk sizes are hexadecimal. std::stoul throws if the line does not begin with a number,
        // so broken framing fails the test instead of passing as data.
        std::size_t size = std::stoul(body.substr(at, eol - at), nullptr, 16);
        if (size == 0) {
            *complete = true;
            break;
        }
        // substr stops at the end of the body, so a chunk that was cut still adds the bytes that
        // arrived. The next offset then lies past the end and the loop stops with complete still
        // false.
        out += body.substr(eol + 2, size);
        at = eol + 2 + size + 2;
    }
    return out;
}

// Matches a whole header line, case included, so "Content-Length: 70" is not found in
// "Content-Length: 7000". The second test is for the last header, which has no CRLF after it in
// head.
bool HasHeader(const RawResponse& r, const std::string& line) {
    return r.head.find("\r\n" + line + "\r\n") != std::string::npos || r.head.ends_with("\r\n" + line);
}

// GoogleTest builds a new fixture object for each test, so files, faults and the request log of
// one test are not seen by the next.
class ContentServerTest : public ::testing::Test {
protected:
    ContentSite site;
    int port() { return site.server().port(); }
};

TEST_F(ContentServerTest, ServesFilesAsStoredEvenWhenTheClientAsksForCompression) {
    const std::string json = "{\"files\": [" + std::string(5000, ' ') + "]}";
    site.Put("/v/version.json", json);
    for (const char* path : {"/v/version.json"}) {
        for (bool chunked : {false, true}) {
            // The pattern "*" has to cover the path requested below. With chunked false the same
            // call gives the plain answer, so both rounds differ in the framing alone.
            site.server().SetFault("*", {.chunked = chunked});
            auto r = RawGet(port(), path, "Accept-Encoding: gzip, deflate, br\r\n");
            EXPECT_TRUE(r.head.starts_with("HTTP/1.1 200 OK")) << r.head;
            EXPECT_EQ(r.head.find("Content-Encoding"), std::string::npos) << r.head;
            // Starts as true because the unchunked round never calls Dechunk, which would
            // otherwise set it.
            bool complete = true;
            EXPECT_EQ(chunked ? Dechunk(r.body, &complete) : r.body, json);
            EXPECT_TRUE(complete);
            // A chunked answer must not announce a length, and a plain one must: here 11 + 5000 +
            // 2 = 5013 bytes.
            EXPECT_EQ(HasHeader(r, "Content-Length: " + std::to_string(json.size())), !chunked) << r.head;
        }
    }
}

TEST_F(ContentServerTest, RefusesPathsOutOfTheRoot) {
    site.Put("/inside.txt", "in");
    // The link lies inside the root but leads out of it, so /etc/passwd has no ".." to give it
    // away. It is refused only if the server looks at where the path ends up after links are
    // followed.
    std::filesystem::create_directory_symlink("/etc", site.root() / "etc");
    for (const char* path :
         {"/../inside.txt", "/a/../../x", "/%2e%2e/%2e%2e/etc/passwd", "/etc/passwd", "/sub%2f..%2f..%2fx"})
        EXPECT_TRUE(RawGet(port(), path).head.starts_with("HTTP/1.1 403")) << path;
    // A path inside the root that does not exist gets 404, not 403, so the refusals above are not
    // simply the answer to anything that can't be opened.
    EXPECT_TRUE(RawGet(port(), "/missing.txt").head.starts_with("HTTP/1.1 404")) << "missing";
    // A "." segment stays inside the root and must still be served.
    EXPECT_EQ(RawGet(port(), "/./inside.txt").body, "in");
}

// A tree's object store answers <path>?<digest>: the bytes behind such an address never change.
TEST_F(ContentServerTest, AnAddressWithADigestIsAnsweredFromTheObjectStore) {
    // Objects are stored under the first two characters of their digest, here "01", and then the
    // full digest. The two files differ in content, so the body shows which one was served.
    const std::string digest = "0123456789abcdef0123456789abcdef";
    site.Put("/v/a.txt", "published since");
    site.Put("/objects/01/" + digest, "what the digest names");
    EXPECT_EQ(RawGet(port(), "/v/a.txt?" + digest).body, "what the digest names");
    // Other parameters may come first, as long as the digest is the last one.
    EXPECT_EQ(RawGet(port(), "/v/a.txt?sig=1&" + digest).body, "what the digest names");
    // Anything else by its path: no digest, one the store does not hold, or a digest not last in the query.
    for (const std::string& query : std::vector<std::string>{"", "?ran=1", "?ffffffffffffffffffffffffffffffff",
                                                             "?" + digest + "&x=1", "?" + digest.substr(1)})
        EXPECT_EQ(RawGet(port(), "/v/a.txt" + query).body, "published since") << query;
}

TEST_F(ContentServerTest, LogsPathQueryAndHeaders) {
    site.Put("/a.txt", "a");
    RawGet(port(), "/a.txt?sig=abc&x=1", "X-Probe: yes\r\nAccept-Encoding:\r\n");
    // The fixture's server is new, so the single request above must be the whole log.
    auto log = site.server().Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "GET");
    EXPECT_EQ(log[0].path, "/a.txt");
    EXPECT_EQ(log[0].query, "sig=abc&x=1");
    // Header names are looked up without regard to case: sent as X-Probe, found as x-probe. This
    // has to be an ASSERT because the pointer for the same header is dereferenced next.
    ASSERT_NE(log[0].Header("x-probe"), nullptr);
    EXPECT_EQ(*log[0].Header("X-Probe"), "yes");
    EXPECT_EQ(log[0].Header("Accept-Encoding"), nullptr); // the library drops headers without a value
    // The client sent no such header, so the log must not show one among what it sent.
    EXPECT_EQ(log[0].Header("REMOTE_ADDR"), nullptr);
}

// Single ranges as resumed downloads and players ask for them; the whole file without a Range header.
TEST_F(ContentServerTest, RangeRequestsGetPartialContent) {
    const std::string bytes = PatternBytes(1000);
    site.Put("/a.bin", bytes);
    struct Case {
        std::string range;
        std::string status;
        std::string contentRange; // empty: none expected
        std::string body;
    };
    // Both ends of a range count, so 10-19 is ten bytes, and -5 means the last five. An end past
    // the file is cut to its last byte, 999, but a start at 1000 has no byte to give and gets 416
    // with the size alone.
    const Case cases[] = {
        {"", "200", "", bytes},
        {"bytes=10-19", "206", "bytes 10-19/1000", bytes.substr(10, 10)},
        {"bytes=990-", "206", "bytes 990-999/1000", bytes.substr(990)},
        {"bytes=-5", "206", "bytes 995-999/1000", bytes.substr(995)},
        {"bytes=900-5000", "206", "bytes 900-999/1000", bytes.substr(900)},
        {"bytes=1000-", "416", "bytes */1000", ""},
        // Ranges that do not parse are ignored, as HTTP wants: the whole file (they used to get 416).
        {"bytes=20-10", "200", "", bytes},
        {"bytes=abc", "200", "", bytes},
        {"lines=1-2", "200", "", bytes},
    };
    for (const auto& c : cases) {
        auto r = RawGet(port(), "/a.bin", c.range.empty() ? "" : "Range: " + c.range + "\r\n");
        EXPECT_TRUE(r.head.starts_with("HTTP/1.1 " + c.status)) << c.range << "\n" << r.head;
        EXPECT_EQ(HasHeader(r, "Content-Range: " + c.contentRange), !c.contentRange.empty()) << c.range << r.head;
        EXPECT_EQ(r.body, c.body) << c.range;
        // The length is that of the part sent, not of the file: "10" for bytes=10-19 and "0" for
        // the 416.
        EXPECT_TRUE(HasHeader(r, "Content-Length: " + std::to_string(c.body.size()))) << c.range << r.head;
    }
}

// Gives the value of a header, or "" if it is not there. The name is matched with its case.
std::string HeaderValue(const RawResponse& r, const std::string& name) {
    const auto at = r.head.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    // The four are the CRLF before the name and the ": " after it. For ETag the value starts 4 + 4
    // = 8 characters after the match.
    const auto start = at + name.size() + 4;
    // For the last header the search finds no CRLF and gives npos. The count is then huge and
    // substr cuts it to the rest of head.
    return r.head.substr(start, r.head.find("\r\n", start) - start);
}

// Validators let devices ask "has it changed?" for a few hundred bytes; If-Range keeps a resumed download
// from splicing two versions of a file.
TEST_F(ContentServerTest, FilesCarryValidatorsAndConditionalRequestsAreAnswered) {
    site.Put("/v/a.txt", "first");
    const auto plain = RawGet(port(), "/v/a.txt");
    const std::string etag = HeaderValue(plain, "ETag");
    const std::string modified = HeaderValue(plain, "Last-Modified");
    // These are ASSERTs because both values are built into the request headers of the cases below,
    // which would mean nothing without them.
    ASSERT_TRUE(etag.starts_with("\"") && etag.ends_with("\"")) << plain.head;
    ASSERT_TRUE(modified.ends_with(" GMT")) << plain.head;
    struct Case {
        std::string headers;
        std::string status;
        std::string body;
    };
    // If-None-Match takes a list, compares weakly, so the W/ form matches too, and lets "*" stand
    // for whatever exists. If-Range accepts either validator: on a match the range is served, so
    // bytes=2- of "first" gives "rst", and otherwise the whole file is sent with 200.
    const Case cases[] = {
        {"If-None-Match: " + etag + "\r\n", "304", ""},
        {"If-None-Match: \"other\", W/" + etag + "\r\n", "304", ""},
        {"If-None-Match: *\r\n", "304", ""},
        {"If-None-Match: \"other\"\r\n", "200", "first"},
        {"If-Modified-Since: " + modified + "\r\n", "304", ""},
        {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT\r\n", "200", "first"},
        // If-None-Match decides when both are sent.
        {"If-None-Match: \"other\"\r\nIf-Modified-Since: " + modified + "\r\n", "200", "first"},
        {"Range: bytes=2-\r\nIf-Range: " + etag + "\r\n", "206", "rst"},
        {"Range: bytes=2-\r\nIf-Range: " + modified + "\r\n", "206", "rst"},
        {"Range: bytes=2-\r\nIf-Range: \"other\"\r\n", "200", "first"},
    };
    for (const auto& c : cases) {
        const auto r = RawGet(port(), "/v/a.txt", c.headers);
        EXPECT_TRUE(r.head.starts_with("HTTP/1.1 " + c.status)) << c.headers << r.head;
        EXPECT_EQ(r.body, c.body) << c.headers;
        // The tag comes with 304 and 206 answers as well, so a client can keep it whatever it
        // asked for.
        EXPECT_EQ(HeaderValue(r, "ETag"), etag) << c.headers;
    }
    // Written again, even within the same second and at the same size: another entity tag.
    site.Put("/v/a.txt", "again");
    // "first" and "again" are both five bytes, so a tag made from the size and a time in whole
    // seconds could stay the same here.
    const auto changed = RawGet(port(), "/v/a.txt", "If-None-Match: " + etag + "\r\n");
    EXPECT_TRUE(changed.head.starts_with("HTTP/1.1 200")) << changed.head;
    EXPECT_EQ(changed.body, "again");
    EXPECT_NE(HeaderValue(changed, "ETag"), etag);
    EXPECT_EQ(HeaderValue(RawGet(port(), "/missing.txt"), "ETag"), "");
}

// Sends the text exactly as given, for methods and forms RawGet can't produce. Reading goes on
// until the connection ends, with no time limit, so the request must ask for Connection: close. If
// connecting fails the answer is "", which fails the callers' checks on the status line.
std::string RawRequest(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string all;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
            all.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return all;
}

TEST_F(ContentServerTest, MethodsOtherThanGetAndHeadAreNotAllowed) {
    site.Put("/a.txt", "a");
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
        const auto answer =
            RawRequest(port(), std::string(method) + " /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 405")) << method << "\n" << answer;
        EXPECT_NE(answer.find("Allow: GET, HEAD\r\n"), std::string::npos) << method;
    }
    EXPECT_TRUE(
        RawRequest(port(), "HEAD /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n").starts_with("HTTP/1.1 200"));
    // Comes after the refused PUT and DELETE, so it also shows that they left the file as it was.
    EXPECT_EQ(RawGet(port(), "/a.txt").body, "a");
}

// A fleet of devices keeps its connections alive between requests. With a thread per connection and a small
// pool, the 33rd device waited until some idle connection timed out.
TEST_F(ContentServerTest, HundredsOfIdleKeptAliveClientsDoNotHoldUpTheNext) {
    site.Put("/a.txt", "a");
    constexpr int kIdle = 256;
    std::vector<int> idle;
    // Has no Connection: close, and HTTP/1.1 keeps a connection open unless told otherwise.
    const std::string request = "GET /a.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < kIdle; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        idle.push_back(fd);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    }
    // Each is answered and stays open: the server keeps it alive.
    char buf[4096];
    // Answers are read only after all the connections are made and their requests sent, so the
    // server has them all open at once.
    for (int fd : idle) {
        std::string answer;
        // The file is the single byte "a", so an answer is complete once it ends with the blank
        // line and that byte.
        while (!answer.ends_with("\r\n\r\na")) { // headers and body may come in two pieces
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, 30000), 1);
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            ASSERT_GT(n, 0);
            answer.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Allows 30 seconds of silence, since the server may be slowed by the 256 connections it
    // holds.
    const auto next = RawGet(port(), "/a.txt", "", 30);
    EXPECT_EQ(next.body, "a");
    // Answered while every idle client still holds its connection: no idle one had to time out first.
    int open = 0;
    for (int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        // A connection the server has closed counts as readable, so a poll that returns 0 at once
        // means it is still open with nothing more sent. Each such client adds one, and the sum
        // must reach 256.
        open += ::poll(&p, 1, 0) == 0;
        ::close(fd);
    }
    EXPECT_EQ(open, kIdle);
}

TEST(ContentServerAccessLog, OneLinePerAnswerWithStatusAndBytes) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.path() / "a.txt", "hello");
    // The server calls the log callback while this thread waits in RawGet, so it runs on another
    // thread and lines needs a lock. Both are declared before the server and so outlive it,
    // callback included.
    std::mutex mutex;
    std::vector<std::string> lines;
    content_server::ServerOptions options;
    options.accessLog = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    content_server::ContentServer server(dir.path(), options);
    RawGet(server.port(), "/a.txt?secret=1");
    RawGet(server.port(), "/missing");
    RawGet(server.port(), "/a.txt", "Range: bytes=1-2\r\n");
    // Declared after the server, so the lock is released before the server is destroyed and a late
    // callback can't be left waiting for it.
    std::lock_guard lock(mutex);
    // RawGet returns when the connection closes, so the count holds only if the server logs an
    // answer before it closes the connection.
    ASSERT_EQ(lines.size(), 3u);
    // The groups are path, status and body bytes. regex_match needs the whole line to fit, so a
    // query left after the path would fail it.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ GET (\S+) (\d+) (\S+) [0-9.]+ms)");
    const std::vector<std::array<std::string, 3>> expected = {
        {"/a.txt", "200", "5"}, {"/missing", "404", "9"}, {"/a.txt", "206", "2"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
        EXPECT_EQ(m[1], expected[i][0]); // the path alone: a query may carry an access signature
        EXPECT_EQ(m[2], expected[i][1]);
        EXPECT_EQ(m[3], expected[i][2]);
    }
}

TEST_F(ContentServerTest, InjectsEachFaultIntoTheBody) {
    const std::string bytes = PatternBytes(300000);
    site.Put("/f.bin", bytes);
    const std::string full = "Content-Length: " + std::to_string(bytes.size());
    // A fault is described by what the client sees: the length announced, the bytes that come and
    // the way it ends. The two truncations send the same 7000 bytes, but the honest one announces
    // 7000 and the lying one 300000, so only the second can be noticed by a client that counts.
    struct Case {
        const char* name;
        Fault fault;
        std::string length; // the Content-Length header expected, "" for none
        std::size_t bodyBytes;
        bool closed, reset, quiet;
    } cases[] = {
        {"status", {.status = 206}, full, bytes.size(), true, false, false},
        {"stall", {.stallAfter = 1000}, full, 1000, false, false, true},
        {"honest truncation", {.truncateAfter = 7000}, "Content-Length: 7000", 7000, true, false, false},
        {"lying truncation", {.truncateAfter = 7000, .lyingLength = true}, full, 7000, true, false, false},
        {"reset", {.resetAfter = 70000}, full, 70000, false, true, false},
    };
    for (auto& c : cases) {
        site.server().SetFault("/f.bin", c.fault);
        // The stalled answer is recognised by silence alone, so this case always takes the full
        // half second. The others end their connection before that.
        auto r = RawGet(port(), "/f.bin", "", 0.5);
        EXPECT_TRUE(HasHeader(r, c.length)) << c.name << "\n" << r.head;
        ASSERT_EQ(r.body.size(), c.bodyBytes) << c.name;
        EXPECT_EQ(r.body, bytes.substr(0, c.bodyBytes)) << c.name;
        EXPECT_EQ(r.closed, c.closed) << c.name;
        EXPECT_EQ(r.reset, c.reset) << c.name;
        EXPECT_EQ(r.quiet, c.quiet) << c.name;
    }
    // The reset fault is still set, but it strikes after 70000 bytes of body, so the status line
    // gets through.
    EXPECT_TRUE(RawGet(port(), "/f.bin", "", 0.5).head.starts_with("HTTP/1.1 200"))
        << "a stalled answer holds a thread, not the server";
}

TEST_F(ContentServerTest, ChunkedBodiesEndWithTheLastChunkUnlessCut) {
    const std::string bytes = PatternBytes(200000);
    site.Put("/c.bin", bytes);
    site.server().SetFault("/c.bin", {.chunked = true});
    auto whole = RawGet(port(), "/c.bin");
    EXPECT_TRUE(HasHeader(whole, "Transfer-Encoding: chunked")) << whole.head;
    EXPECT_EQ(whole.head.find("Content-Length"), std::string::npos);
    bool complete = false;
    EXPECT_EQ(Dechunk(whole.body, &complete), bytes);
    EXPECT_TRUE(complete);

    // With chunks there is no length to lie about: here lyingLength means that the closing chunk
    // is left out.
    site.server().SetFault("/c.bin", {.truncateAfter = 5000, .lyingLength = true, .chunked = true});
    auto cut = RawGet(port(), "/c.bin");
    EXPECT_EQ(Dechunk(cut.body, &complete), bytes.substr(0, 5000));
    EXPECT_FALSE(complete);
    // The connection ends in an orderly way, so the missing last chunk is the only sign of the
    // cut.
    EXPECT_TRUE(cut.closed);
}

TEST_F(ContentServerTest, DelaysAndThrottlesInRealTime) {
    site.Put("/t.bin", PatternBytes(20000));
    site.server().SetFault("/t.bin", {.delaySeconds = 0.2, .bytesPerSecond = 100000});
    auto start = std::chrono::steady_clock::now();
    auto r = RawGet(port(), "/t.bin");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.body.size(), 20000u);
    // 20000 bytes at 100000 a second take 0.2 s, of which 0.05 s is allowed for the piece that
    // goes out without a wait. There is no upper bound, so a busy machine does not fail the test.
    EXPECT_GE(took, 0.2 + 0.15); // the delay, then 20 kB at 100 kB/s less one piece's worth
}

TEST_F(ContentServerTest, EndlessBodiesAndAnnouncedLengths) {
    site.Put("/f.bin", "head");
    // 2 MiB, where RawGet stops reading an answer that would never end by itself.
    constexpr std::size_t kEnough = 2u << 20;
    auto endless = RawGet(port(), "/f.bin", "", 5, kEnough);
    EXPECT_TRUE(endless.head.starts_with("HTTP/1.1 200")); // no fault yet: the file as stored
    EXPECT_EQ(endless.body, "head");

    site.server().SetFault("/f.bin", {.endless = true});
    endless = RawGet(port(), "/f.bin", "", 5, kEnough);
    EXPECT_TRUE(HasHeader(endless, "Transfer-Encoding: chunked")) << endless.head;
    bool complete = true;
    const std::string body = Dechunk(endless.body, &complete);
    EXPECT_FALSE(complete);
    // RawGet stopped at its own limit: the server was still sending and had neither closed, reset
    // nor paused.
    EXPECT_FALSE(endless.closed || endless.reset || endless.quiet);
    // Headers and chunk framing take a share of the 2 MiB read, so only half of it is asked for as
    // data.
    EXPECT_GT(body.size(), kEnough / 2);
    EXPECT_EQ(body.substr(0, 8), "headxxxx");

    // A length can be announced without being met: four bytes come and then the connection closes.
    // With endless as well, the body is filled up to that length, so "head" and six x make 10.
    struct Case {
        const char* name;
        Fault fault;
        std::string length;
        std::string body;
    } cases[] = {
        {"announced 2 GiB", {.contentLength = 2147483648u}, "Content-Length: 2147483648", "head"},
        {"endless up to the length", {.endless = true, .contentLength = 10}, "Content-Length: 10", "headxxxxxx"},
    };
    for (auto& c : cases) {
        site.server().SetFault("/f.bin", c.fault);
        auto r = RawGet(port(), "/f.bin");
        EXPECT_TRUE(HasHeader(r, c.length)) << c.name << "\n" << r.head;
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_TRUE(r.closed) << c.name;
    }
}

TEST_F(ContentServerTest, SlowHeadersArriveAByteAtATimeThenTheBody) {
    site.Put("/s.bin", "slow body");
    constexpr double kPerByte = 0.01;
    site.server().SetFault("/s.bin", {.slowHeaders = kPerByte});
    auto start = std::chrono::steady_clock::now();
    auto r = RawGet(port(), "/s.bin");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(r.head.starts_with("HTTP/1.1 200")) << r.head;
    EXPECT_TRUE(HasHeader(r, "Content-Length: 9")) << r.head;
    EXPECT_EQ(r.body, "slow body");
    EXPECT_TRUE(r.closed);
    // The header block is head plus the four bytes of the blank line. Between n bytes there are n
    // - 1 waits, hence size + 3.
    EXPECT_GE(took, kPerByte * static_cast<double>(r.head.size() + 3)); // a wait between every two header bytes

    // Together with endless, slowHeaders goes on sending header lines. 300 bytes at 1 ms each are
    // enough to see the filler repeat.
    site.server().SetFault("/s.bin", {.endless = true, .slowHeaders = 0.001});
    auto endless = RawGet(port(), "/s.bin", "", 5, 300);
    EXPECT_EQ(endless.head.find("\r\n\r\n"), std::string::npos) << "the headers never end";
    EXPECT_NE(endless.head.find("\r\nX-Slow: x\r\nX-Slow: x\r\n"), std::string::npos) << endless.head;

    site.server().ClearFaults();
    EXPECT_EQ(RawGet(port(), "/s.bin").body, "slow body") << "the connection's thread serves on";
}

TEST_F(ContentServerTest, RedirectsAnswerWithTheirLocation) {
    // A location alone makes the answer a 302, and a status given with it takes its place. RawGet
    // follows no redirects, so the targets need not exist.
    struct Case {
        Fault fault;
        const char* status;
        const char* location;
    } cases[] = {
        {{.location = "/new"}, "HTTP/1.1 302", "Location: /new"},
        {{.status = 301, .location = "http://127.0.0.1:1/x"}, "HTTP/1.1 301", "Location: http://127.0.0.1:1/x"},
    };
    for (auto& c : cases) {
        site.server().SetFault("/old", c.fault);
        auto r = RawGet(port(), "/old");
        EXPECT_TRUE(r.head.starts_with(c.status)) << r.head;
        EXPECT_TRUE(HasHeader(r, c.location)) << r.head;
    }
}

TEST_F(ContentServerTest, GarbageReplacesAFilesBody) {
    const std::string file = "a.txt|0123\nb.txt|4567\n";
    site.Put("/v.txt", file);
    using content_server::Garbage;
    // The huge line is garbageSize long without its newline: 500 + 1 + 499 = 1000, and the file
    // follows it. The NUL case gives its length, 2 * 12 = 24, because a string built from the
    // literal alone would end at the first NUL.
    struct Case {
        Garbage garbage;
        std::string body;
    } cases[] = {
        {Garbage::HugeLine, std::string(500, 'x') + "|" + std::string(499, 'x') + "\n" + file},
        {Garbage::NoNewline, "a.txt|0123b.txt|4567"},
        {Garbage::NulBytes, std::string("a.txt\0|0123\nb.txt\0|4567\n", 24)},
    };
    for (auto& c : cases) {
        site.server().SetFault("/v.txt", {.garbage = c.garbage, .garbageSize = 1000});
        EXPECT_EQ(RawGet(port(), "/v.txt").body, c.body) << static_cast<int>(c.garbage);
    }
    site.server().SetFault("/v.txt", {.garbage = Garbage::RandomBytes, .garbageSize = 5000});
    const std::string noise = RawGet(port(), "/v.txt").body;
    EXPECT_EQ(noise.size(), 5000u);
    EXPECT_EQ(RawGet(port(), "/v.txt").body, noise) << "the same noise every time";
    // Both separators occur in the noise, so a reader that splits on them gets past its first
    // check and meets random fields and lines.
    EXPECT_NE(noise.find('|'), std::string::npos);
    EXPECT_NE(noise.find('\n'), std::string::npos);
}

TEST(ContentServerCommand, ServesARootWithFaultsFromAFileUntilStopped) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.path() / "site/a.bin", "abc");
    testing_support::WriteFile(dir.path() / "faults.json", R"([{"path": "/a.bin", "status": 503}])");
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes to the pipe as its standard output. The parent closes its own copy of the
    // write end after the spawn, or the read loop would not see the end of the pipe if the child
    // died early.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string root = (dir.path() / "site").string(), faults = (dir.path() / "faults.json").string();
    // Port 0 lets the system pick a free port, which the test then learns from the printed
    // address. argv holds pointers into these strings, so args must not change before the spawn.
    std::vector<std::string> args = {CONTENT_SERVER_COMMAND, "--root", root, "--port", "0", "--faults", faults};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, CONTENT_SERVER_COMMAND, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    // Reads a byte at a time up to the newline, because the server keeps running and the pipe does
    // not end. Each wait is at most 10 seconds, and the line is checked below whichever way the
    // loop ended.
    while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    ASSERT_TRUE(line.starts_with("http://127.0.0.1:")) << line;
    // The last colon is the one before the port; earlier ones belong to the scheme.
    int port = std::stoi(line.substr(line.rfind(':') + 1));
    EXPECT_TRUE(RawGet(port, "/a.bin").head.starts_with("HTTP/1.1 503"));

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit status 0 means the command caught SIGTERM and shut down by itself. Death by the signal
    // would make WIFEXITED false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ContentServerCommand, UsageErrorsExitTwoAndVersionPrintsTheBuildsVersion) {
    const std::string command = CONTENT_SERVER_COMMAND;
    testing_support::TempDir dir;
    testing_support::WriteFile(dir.path() / "broken.json", "[{\"path\": \"/a\",\n  \"status\": 404,,}]");
    testing_support::WriteFile(dir.path() / "typed.json", R"([{"path": "/a", "delay": "soon"}])");
    const std::string broken = " --root . --faults '" + (dir.path() / "broken.json").string() + "'";
    const std::string typed = " --root . --faults '" + (dir.path() / "typed.json").string() + "'";
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"", "--root is required"},
        {" --root", "--root"},
        {" --root /nonexistent-dir", "nonexistent-dir"},
        {" --root . --port 70000", "--port"},
        // The unknown word first, before the missing option.
        {" --bogus", "content-server: unknown option --bogus"},
        {" --root . serve", "content-server: unexpected argument serve"},
        {broken, "broken.json:2:17: syntax error"},
        {typed, "typed.json: fault rule for /a: delay must be"},
    };
    for (const auto& c : cases) {
        auto run = testing_support::RunCommand(command + c.args);
        EXPECT_EQ(run.status, 2) << c.args << ": " << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << ": " << run.output;
        // The JSON library's own exception prefix must not reach the user; the message should
        // speak of the file and the rule.
        EXPECT_EQ(run.output.find("json.exception"), std::string::npos) << c.args << ": " << run.output;
    }
    auto version = testing_support::RunCommand(command + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "content-server " + std::string(engine::kVersion) + "\n");
    // The address is well formed, so this is not a usage error: failing to listen gives status 1,
    // not 2.
    auto bound = testing_support::RunCommand(command + " --root . --bind 192.0.2.1 --port 0");
    EXPECT_EQ(bound.status, 1) << "an address this machine does not have: " << bound.output;
    EXPECT_NE(bound.output.find("couldn't listen on 192.0.2.1:0: "), std::string::npos) << bound.output;
    // A port another server holds: the reason is given.
    content_server::ContentServer holder(dir.path());
    // holder lives until the end of the test, so its port stays taken while the command tries to
    // bind it.
    auto busy = testing_support::RunCommand(command + " --root . --port " + std::to_string(holder.port()));
    EXPECT_EQ(busy.status, 1) << busy.output;
    EXPECT_NE(busy.output.find("Address already in use"), std::string::npos) << busy.output;
}

} // namespace
