#pragma once
// Faults the content server injects into its answers, chosen per request path by glob patterns.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace content_server {

struct Fault {
    int status = 0;                             // answer with this status instead (0: the usual one)
    double delaySeconds = 0;                    // wait this long before sending the headers
    std::optional<std::uint64_t> stallAfter;    // send this many body bytes, then hold the connection open
    std::optional<std::uint64_t> truncateAfter; // send only this many body bytes...
    bool lyingLength = false;                   // ...while Content-Length still gives the full size
    std::optional<std::uint64_t> resetAfter;    // send this many body bytes, then reset the connection
    bool chunked = false;                       // no Content-Length: chunked transfer coding
    std::uint64_t bytesPerSecond = 0;           // throttle the body (0: as fast as possible)
};

struct FaultRule {
    std::string pattern; // "*" matches any run of characters, "/" included; "?" one character
    Fault fault;
};

// Whether the request path matches the pattern.
bool PathMatches(std::string_view pattern, std::string_view path);

// Reads fault rules from JSON text:
//   [{"path": "/packs/*.zip", "status": 404, "delay": 0.5, "stallAfter": 1000, "truncateAfter": 1000,
//     "lyingLength": true, "resetAfter": 1000, "chunked": true, "bytesPerSecond": 65536}]
// Every key but "path" is optional. Throws std::runtime_error naming what is wrong.
std::vector<FaultRule> ParseFaultRules(std::string_view json);

} // namespace content_server
