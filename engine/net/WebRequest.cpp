/*
 * Runs one HTTP request's main-thread side: what the driver thread has gathered in a shared inbox
 * is taken under a lock, fed to the download handler and turned into a final result. WebRequest is
 * a thin owner of a shared Transfer, which Send hands to the running engine's NetworkDriver. Pump
 * then moves the data on, and every ending goes through Finish, which records the outcome and
 * makes the driver forget the transfer. Headers and the time-out must be set before Send.
 */
#include "engine/net/WebRequest.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/NetworkDriver.h"
#include "engine/net/Transfer.h"

#include <algorithm>
#include <cctype>

namespace engine {
namespace net {

std::string RedactedUrl(const std::string& url) {
    const auto query = url.find('?');
    return query == std::string::npos ? url : url.substr(0, query) + "?<redacted>";
}

// Handler calls come in a fixed order: response, content length, body, completion. A handler may
// abort or dispose the request from inside a call, so done is checked again between steps; going
// on would overwrite the abort's result.
void Transfer::Pump() {
    bool resume = false, finished = false, complete = false, newHeaders = false;
    std::optional<std::uint64_t> length;
    WebRequestResult failure = WebRequestResult::InProgress;
    std::string why;
    {
        // The lock covers only the copying out of the inbox, so no handler code runs while it is
        // held.
        std::lock_guard lock(mutex);
        newHeaders = in.headersComplete && !headersTaken;
        if (newHeaders) {
            responseCode = in.responseCode;
            statusLine = in.statusLine;
            responseHeaders = std::move(in.headers);
            length = in.contentLength;
        }
        // Delivery clears received, so it is empty here and the swap leaves an empty inbox body
        // for the next bytes.
        received.swap(in.body); // both keep their capacity for the next frames
        resume = std::exchange(in.paused, false);
        finished = in.finished;
        if (finished) {
            complete = in.bodyComplete;
            failure = in.failure;
            why = in.error;
        }
    }
    if (resume)
        if (auto d = driver.lock())
            d->Resume(*this);

    auto h = handler; // alive through its own calls, even if they dispose the request
    if (newHeaders) {
        headersTaken = true;
        const auto header = [this](std::string_view name) { return GetResponseHeader(name); };
        if (h && !h->ReceiveResponse(responseCode, header)) {
            Fail(WebRequestResult::DataProcessingError,
                 "The download handler refused the response " + std::to_string(responseCode));
            return;
        }
        if (done)
            return;
        if (h && length) {
            if (!h->AcceptContentLength(*length)) {
                Fail(WebRequestResult::DataProcessingError,
                     "The download handler refused a body of " + std::to_string(*length) + " bytes");
                return;
            }
            h->ReceiveContentLength(*length);
        }
        if (done)
            return;
    }
    if (!received.empty()) {
        const bool taken = !h || h->Deliver(received.data(), received.size());
        received.clear();
        if (done)
            return;
        if (!taken) {
            Fail(WebRequestResult::DataProcessingError, "The download handler refused the data");
            return;
        }
    }
    if (!finished)
        return;
    if (!complete) {
        Fail(failure, std::move(why));
        return;
    }
    // An error response reaches this point too: a 404 has its body delivered and completed before
    // it ends as a ProtocolError with the status line.
    if (h)
        h->CompleteContent();
    if (done)
        return;
    if (responseCode >= 400)
        Fail(WebRequestResult::ProtocolError, statusLine);
    else
        Finish(WebRequestResult::Success, {});
}

// Compares lengths first, then letters without case, so "etag" finds "ETag"; when a name is
// repeated, the first match is returned.
std::string Transfer::GetResponseHeader(std::string_view name) const {
    const auto same = [name](const std::string& field) {
        return field.size() == name.size() && std::equal(field.begin(), field.end(), name.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (const auto& [field, value] : responseHeaders)
        if (same(field))
            return value;
    return {};
}

// The log line is built before Finish, because why is moved away there.
void Transfer::Fail(WebRequestResult ending, std::string why) {
    // Whoever made the request, a failed transfer says why in the log: the status, or libcurl's reason.
    Log::Warning("WebRequest: " + RedactedUrl(url) + ": " + why);
    Finish(ending, std::move(why));
}

// The outcome is stored before the driver is told. The driver is held weakly, so a transfer that
// outlives it, or never had one, still ends properly.
void Transfer::Finish(WebRequestResult ending, std::string why) {
    done = true;
    result = ending;
    error = std::move(why);
    if (auto d = driver.lock())
        d->Forget(*this);
}

} // namespace net

WebRequest::WebRequest(std::string url) : t_(std::make_shared<net::Transfer>()) {
    t_->url = std::move(url);
}

WebRequest::~WebRequest() {
    Dispose();
}

const std::string& WebRequest::url() const {
    return t_->url;
}

void WebRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (t_->sent)
        return; // the driver thread reads the request from Send on
    std::string line(name);
    // libcurl's notation for a header without a value is a semicolon: "Accept-Encoding" with ""
    // becomes "Accept-Encoding;", as a bare colon would make it drop the header.
    line += value.empty() ? ";" : ": ";
    line += value;
    t_->headers.push_back(std::move(line));
}

void WebRequest::SetTimeout(int seconds) {
    if (!t_->sent)
        t_->timeoutSeconds = seconds;
}
int WebRequest::timeout() const {
    return t_->timeoutSeconds;
}

void WebRequest::SetDownloadHandler(std::shared_ptr<DownloadHandler> handler) {
    t_->handler = std::move(handler);
}
DownloadHandler* WebRequest::downloadHandler() const {
    return t_->handler.get();
}
void WebRequest::SetDisposeDownloadHandlerOnDispose(bool dispose) {
    t_->disposeHandler = dispose;
}
bool WebRequest::disposeDownloadHandlerOnDispose() const {
    return t_->disposeHandler;
}

void WebRequest::Send() {
    if (t_->sent) {
        Log::Error("WebRequest: " + t_->url + " has been sent already");
        return;
    }
    // Set before the engine check, so a request that failed for want of an engine cannot be sent
    // again.
    t_->sent = true;
    if (!Engine::HasCurrent()) {
        t_->Finish(WebRequestResult::ConnectionError, "No engine is running");
        return;
    }
    Engine::Current().Extension<net::NetworkDriver>().Start(t_);
}

bool WebRequest::isDone() const {
    return t_->done;
}
WebRequestResult WebRequest::result() const {
    return t_->result;
}
long WebRequest::responseCode() const {
    return t_->responseCode;
}
const std::string& WebRequest::error() const {
    return t_->error;
}

std::string WebRequest::GetResponseHeader(std::string_view name) const {
    return t_->GetResponseHeader(name);
}

// Does nothing before Send or after the end, so a finished request keeps its result.
void WebRequest::Abort() {
    if (t_->sent && !t_->done)
        t_->Finish(WebRequestResult::ConnectionError, "Request aborted");
}

// The transfer is ended before its handler is let go. Moving the handler out leaves null behind,
// so a second call, even one made from the handler's own Dispose, finds nothing to dispose.
void WebRequest::Dispose() {
    Abort();
    auto handler = std::move(t_->handler);
    if (handler && t_->disposeHandler)
        handler->Dispose();
}

// Needs a running engine, unlike Send, which checks for one. The reference is to the driver's own
// limits, so a change through it applies to the whole engine.
WebRequestLimits& WebRequest::Limits() {
    return Engine::Current().Extension<net::NetworkDriver>().limits;
}
void WebRequest::SetStallTimeout(double seconds) {
    Limits().stallSeconds = seconds;
}
double WebRequest::StallTimeout() {
    return Limits().stallSeconds;
}

} // namespace engine
