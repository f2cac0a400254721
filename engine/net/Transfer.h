#pragma once
// Inside engine/net: one transfer, as the request on the main thread and the driver thread share it.
#include "engine/net/WebRequest.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine::net {

class NetworkDriver;

// What the driver thread has learnt and the main thread has not taken yet. Guarded by Transfer::mutex.
struct Incoming {
    bool headersComplete = false; // of the final response (not of a redirect that is followed)
    long responseCode = 0;
    std::string statusLine;
    std::optional<std::uint64_t> contentLength;
    std::vector<std::pair<std::string, std::string>> headers; // of the final response, as received
    std::vector<std::uint8_t> body;
    bool paused = false; // the body backlog is full: the driver waits for the main thread to take it
    bool finished = false;
    bool bodyComplete = false; // finished with the whole body; otherwise failure and error say why
    WebRequestResult failure = WebRequestResult::InProgress; // a protocol error: a redirect not followed
    std::string error;
};

// An address for log lines: the query may carry an access signature.
std::string RedactedUrl(const std::string& url);

struct Transfer {
    // The request, fixed once it is sent.
    std::string url;
    std::vector<std::string> headers; // in curl's form: "Name: value", or "Name;" for an empty value
    int timeoutSeconds = 0;
    WebRequestLimits limits;
    std::string userAgent; // unless a header sets one

    std::mutex mutex;
    Incoming in;

    // Main thread only.
    std::weak_ptr<NetworkDriver> driver;
    std::shared_ptr<DownloadHandler> handler;
    bool disposeHandler = true;
    bool sent = false;
    bool done = false;
    bool headersTaken = false;
    long responseCode = 0;
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> responseHeaders;
    WebRequestResult result = WebRequestResult::InProgress;
    std::string error;
    std::vector<std::uint8_t> received; // the body taken from `in`; its capacity is reused

    // Hands what the driver thread received to the handler. The driver calls it once per frame.
    void Pump();
    // Ends the request now; the driver stops the transfer if it still runs.
    void Finish(WebRequestResult ending, std::string why);
    // A header of the final response, by name in any case; "" when absent.
    std::string GetResponseHeader(std::string_view name) const;
    // Finish for a failure, with a warning line naming the address (its query hidden) and the reason.
    void Fail(WebRequestResult ending, std::string why);
};

} // namespace engine::net
