#pragma once
// nginx serving a folder on a free loopback port, as studios serve their content: started by the test with
// a configuration of its own in a temporary directory, stopped with the object.
#include "tests/common/EngineFixture.h"
#include "tests/e2e/Certificates.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace e2e {

class Nginx {
public:
    // The nginx program, when installed (scripts/bootstrap installs it).
    static std::optional<std::filesystem::path> Program();

    // Serves root; locations holds extra directives of the server block, http those of the http block (a
    // cache's proxy_cache_path); with a certificate, over TLS only. Throws std::runtime_error, with nginx's
    // error log, when it does not come up.
    explicit Nginx(const std::filesystem::path& root, const std::string& locations = {},
                   const std::optional<ServerCertificate>& tls = std::nullopt, const std::string& http = {});
    // The folder nginx writes its logs and temporary files to: a cache's files may go below it too.
    std::filesystem::path dir() const { return dir_.path(); }
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    std::string address() const {
        return (tls_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_);
    }
    // nginx's access log, in its combined format (the body bytes of each answer after its status).
    std::filesystem::path accessLog() const { return dir_.path() / "access.log"; }
    // One line per answer with what crossed the wire: "<status> <request bytes> <answer bytes> <uri>".
    std::filesystem::path wireLog() const { return dir_.path() / "wire.log"; }

private:
    void Stop();
    testing_support::TempDir dir_;
    int port_ = 0;
    bool tls_ = false;
    pid_t pid_ = -1;
};

// A loopback port nothing listens on at the time of the call.
int FreeLoopbackPort();

} // namespace e2e
