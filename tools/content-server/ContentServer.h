#pragma once
// A static file server on 127.0.0.1 for development and tests: serves the files below a root as stored
// (never compressed), answers single-range requests with 206, refuses paths that leave the root, injects
// faults per path pattern and keeps a log of the requests it received.
//
//   content_server::ContentServer server(root);            // a free port
//   server.SetFault("/packs/*", {.resetAfter = 1000});
//   Fetch(server.Url("/packs/a.zip"));
//   server.Requests()[0].Header("Accept-Encoding");
#include "tools/content-server/Fault.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace content_server {

struct LoggedRequest {
    std::string method;
    std::string path;  // decoded, without the query
    std::string query; // as sent, without "?"
    // As sent, ordered by name; headers sent without a value are not kept (the library drops them).
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (case-insensitive); nullptr when there is none.
    const std::string* Header(std::string_view name) const;
};

struct ServerOptions {
    std::string bind = "127.0.0.1"; // the address to listen on
    int port = 0;                   // 0 takes a free one
    // Called once per answer, after its body is sent, on the answer's thread:
    // "<UTC time> <method> <path> <status> <body bytes or -> <milliseconds>ms".
    std::function<void(const std::string& line)> accessLog;
};

class ContentServer {
public:
    // Listens at once. Throws std::runtime_error when it can't.
    ContentServer(std::filesystem::path root, ServerOptions options);
    explicit ContentServer(std::filesystem::path root, int port = 0);
    // Stops: held and throttled answers are cut off, then the server's threads end.
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    int port() const;
    std::string address() const;                  // "http://<bind address>:<port>"
    std::string Url(std::string_view path) const; // address() + path, path starting with "/"

    // The first rule whose pattern matches a request's path applies; setting a pattern again replaces it.
    void SetFault(std::string pattern, Fault fault);
    void ClearFaults();

    std::vector<LoggedRequest> Requests() const;
    // Waits until done(the requests so far) holds, as each request arrives, for at most maxSeconds; whether it
    // held. done runs under the server's lock: it must not call back into the server.
    bool WaitForRequests(const std::function<bool(const std::vector<LoggedRequest>&)>& done,
                         double maxSeconds = 10) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace content_server
