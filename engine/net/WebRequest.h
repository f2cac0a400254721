#pragma once
// The engine's web request: an HTTP(S) GET run by the engine's network driver, never blocking the frame.
// The response reaches the download handler on the main thread at the start of each frame; the state read
// here changes only then, so it stays the same for the rest of the frame.
//
//   engine::WebRequest request("https://example.org/a.json");
//   request.SetRequestHeader("Accept-Encoding", "");
//   auto body = std::make_shared<engine::DownloadHandlerBuffer>();
//   request.SetDownloadHandler(body);
//   request.Send();
//   co_await engine::WaitUntil{[&] { return request.isDone(); }};
//   if (request.result() == engine::WebRequestResult::Success) Use(body->data());
//
// A request that has been sent but not yet disposed keeps running when nothing polls it. What a request puts up
// with from a server is the engine's WebRequestLimits: redirects are followed (at most 5 hops, never from
// https to http) unless they refuse them, and
// a transfer ends as a connection error when it receives no byte for the stall time-out or its headers take
// longer than the header time-out. TLS peers are verified (against WebRequestLimits::caFile when set); a
// refused certificate or handshake ends the request as a connection error with libcurl's reason, logged
// as a warning line.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class DownloadHandler;
namespace net {
struct Transfer;
}

enum class WebRequestResult { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };

// How a request answers a redirect (a 3xx response with a Location header). A followed hop is a debug line
// ("WebRequest: <address>: Redirect 302 to <address>"); none ever leads from https to http.
enum class RedirectPolicy {
    Refuse,   // the redirect ends the request as a protocol error, with its response code and a warning line
    SameHost, // followed when it leads to the same scheme, host and port; refused otherwise
    AnyHost,  // followed to any http or https address, as CDNs and object stores send them
};

// What the engine's requests put up with from a server, for requests sent from then on.
struct WebRequestLimits {
    double stallSeconds = 60;  // a transfer that receives no byte for this long ends (0: never)
    double headerSeconds = 30; // a response without all its headers this long after its hop began ends (0: never)
    RedirectPolicy redirects = RedirectPolicy::AnyHost;
    int maxRedirects = 5;                                    // hops one request follows at most
    std::uint64_t maxBufferedBody = std::uint64_t{64} << 20; // the most a DownloadHandlerBuffer keeps
    // The PEM bundle of the authorities an https server's certificate must chain to, in place of the system's
    // (empty: the system's). The certificate and the host name are always verified; nothing turns that off.
    std::string caFile;
};

class WebRequest {
public:
    // A GET for the URL; nothing happens until Send.
    explicit WebRequest(std::string url);
    // Disposes the request.
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& url() const;

    // Before Send (ignored afterwards). An empty value sends the header with no value.
    void SetRequestHeader(std::string_view name, std::string_view value);
    // Seconds the whole transfer may take; 0, the default, sets no limit. Before Send (ignored afterwards).
    void SetTimeout(int seconds);
    int timeout() const;

    void SetDownloadHandler(std::shared_ptr<DownloadHandler> handler);
    DownloadHandler* downloadHandler() const;
    // Whether Dispose disposes the download handler too (it does by default).
    void SetDisposeDownloadHandlerOnDispose(bool dispose);
    bool disposeDownloadHandlerOnDispose() const;

    // Starts the transfer on the running engine. A request is sent once.
    void Send();

    bool isDone() const;
    WebRequestResult result() const;
    // The HTTP status of the response, 0 until its headers have arrived.
    long responseCode() const;
    // A response code of 400 or more.
    bool isHttpError() const { return responseCode() >= 400; }
    // Why the request failed ("" while it runs and after success); for an HTTP error, the status line.
    // Every failure but an abort is also logged as a warning line ("WebRequest: <address>: <why>").
    const std::string& error() const;
    // A header of the final response by name, in any case ("" when absent or before the headers arrive).
    std::string GetResponseHeader(std::string_view name) const;

    // Stops a running transfer: the request is done with a connection error.
    void Abort();
    // Aborts a running transfer and releases the download handler (disposing it when the flag says so).
    // Safe to call more than once.
    void Dispose();

    // The running engine's limits; main thread.
    static WebRequestLimits& Limits();
    // Limits().stallSeconds.
    static void SetStallTimeout(double seconds);
    static double StallTimeout();

private:
    std::shared_ptr<net::Transfer> t_;
};

} // namespace engine
