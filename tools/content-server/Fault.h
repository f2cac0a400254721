#pragma once
// Faults the content server injects into its answers, chosen per request path by glob patterns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace content_server {

// Bodies a broken or hostile server sends in place of a file's bytes.
enum class Garbage {
    None,
    RandomBytes, // garbageSize bytes of noise (the same every time)
    HugeLine,    // one line of garbageSize bytes, a "|" in its middle, then the file
    NoNewline,   // the file without its line breaks
    NulBytes,    // the file with a NUL byte in the middle of every line
};

struct Fault {
    int status = 0;                             // answer with this status instead (0: the usual one)
    double delaySeconds = 0;                    // wait this long before sending the headers
    std::optional<std::uint64_t> stallAfter;    // send this many body bytes, then hold the connection open
    std::optional<std::uint64_t> truncateAfter; // send only this many body bytes...
    bool lyingLength = false;                   // ...while Content-Length still gives the full size
    std::optional<std::uint64_t> resetAfter;    // send this many body bytes, then reset the connection
    bool chunked = false;                       // no Content-Length: chunked transfer coding
    std::uint64_t bytesPerSecond = 0;           // throttle the body (0: as fast as possible)
    bool endless = false;                       // after the body, filler bytes without end (chunked)...
    std::optional<std::uint64_t> contentLength; // ...or up to this Content-Length, announced whatever the body
    double slowHeaders = 0;                     // status line and headers go out a byte every this many seconds
                                                // (with endless: header lines without end)
    std::string location;                       // redirect there ("/path", "http://host:port/path"); 302 unless status
    std::string contentEncoding;                // a Content-Encoding header on the body as stored ("gzip")
    Garbage garbage = Garbage::None;            // the body of an existing file replaced by garbage
    std::uint64_t garbageSize = 65536;          // bytes of RandomBytes, or of the HugeLine
};

struct FaultRule {
    std::string pattern; // "*" matches any run of characters, "/" included; "?" one character
    Fault fault;
};

// Whether the request path matches the pattern.
bool PathMatches(std::string_view pattern, std::string_view path);

// Reads fault rules from JSON text:
//   [{"path": "/packs/*.zip", "status": 404, "delay": 0.5, "stallAfter": 1000, "truncateAfter": 1000,
//     "lyingLength": true, "resetAfter": 1000, "chunked": true, "bytesPerSecond": 65536, "endless": true,
//     "contentLength": 2147483648, "slowHeaders": 0.1, "location": "http://127.0.0.1:9000/x", "contentEncoding":
//     "gzip", "garbage": "random", "garbageSize": 4096}]
// "garbage" is one of "random", "hugeLine", "noNewline", "nul".
// Every key but "path" is optional. Throws std::runtime_error naming what is wrong, after what (the file's
// name), with the line and column of a syntax error.
std::vector<FaultRule> ParseFaultRules(std::string_view json, std::string_view what = "fault rules");

} // namespace content_server
