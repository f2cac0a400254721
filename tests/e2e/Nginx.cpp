/*
 * Runs an nginx process for the lifetime of one object. The constructor takes a free loopback
 * port, writes a configuration into the object's temporary directory, spawns nginx on it and
 * returns once the port accepts connections, so a caller can send requests at once. The destructor
 * ends the process through Stop, and pid_ is what ties the two: above zero it names a child still
 * to be reaped, and -1 means there is none.
 */
#include "tests/e2e/Nginx.h"

#include "engine/io/Files.h"
#include "tests/e2e/Programs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Bounds both the wait for nginx to come up and the wait for a graceful stop, each polled at
// kPollStep.
constexpr auto kStartBound = std::chrono::seconds(10);
constexpr auto kPollStep = std::chrono::milliseconds(20);

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A completed TCP connect is enough, so the same probe serves plain and TLS servers without a
// handshake.
bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto address = Loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Daemon and master process off: one process, ours to stop, running as the test's user; every file it
// writes stays in dir.
std::string Configuration(const fs::path& dir, const fs::path& root, int port, const std::string& locations,
                          const std::optional<ServerCertificate>& tls, const std::string& http) {
    const std::string d = dir.string();
    const std::string listen = "127.0.0.1:" + std::to_string(port) +
                               (tls ? " ssl;\n        ssl_certificate " + tls->certificate.string() +
                                          ";\n        ssl_certificate_key " + tls->key.string()
                                    : std::string());
    // Both access_log lines are at the same level, so nginx writes both logs; log_format has to
    // precede the access_log that names it.
    return "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d +
           "/error.log warn;\nevents { worker_connections 1024; }\nhttp {\n    access_log " + d +
           "/access.log;\n    log_format wire '$status $request_length $bytes_sent $request_uri';\n    access_log " +
           d + "/wire.log wire;\n    client_body_temp_path " + d + "/body;\n    proxy_temp_path " + d +
           "/proxy;\n    fastcgi_temp_path " + d + "/fastcgi;\n    uwsgi_temp_path " + d +
           "/uwsgi;\n    scgi_temp_path " + d + "/scgi;\n    default_type application/octet-stream;\n" + http + "\n" +
           "    server {\n        listen " + listen + ";\n        root " + root.string() + ";\n" + locations +
           "\n    }\n}\n";
}

} // namespace

std::optional<fs::path> Nginx::Program() {
    return FindProgram("nginx", {"/usr/sbin/nginx"}); // outside PATH for most users
}

Nginx::Nginx(const fs::path& root, const std::string& locations, const std::optional<ServerCertificate>& tls,
             const std::string& http)
    : tls_(tls.has_value()) {
    const auto program = Program();
    if (!program)
        throw std::runtime_error("nginx is not installed");
    port_ = FreeLoopbackPort();
    const fs::path conf = dir_.path() / "nginx.conf";
    // The root is made absolute because nginx would resolve a relative one against the -p prefix,
    // here the temporary directory.
    if (!engine::WriteFileAtomic(conf, Configuration(dir_.path(), fs::absolute(root), port_, locations, tls, http)))
        throw std::runtime_error("cannot write " + conf.string());
    const std::string programText = program->string(), prefix = dir_.str() + "/", confText = conf.string(),
                      errorLog = dir_.str() + "/error.log";
    // The -e option sends errors found before the configuration is read to the same log that the
    // exception below quotes.
    std::vector<char*> argv = {const_cast<char*>(programText.c_str()), const_cast<char*>("-p"),
                               const_cast<char*>(prefix.c_str()),      const_cast<char*>("-c"),
                               const_cast<char*>(confText.c_str()),    const_cast<char*>("-e"),
                               const_cast<char*>(errorLog.c_str()),    nullptr};
    if (::posix_spawn(&pid_, programText.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start nginx");
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (!Accepts(port_)) {
        int status = 0;
        // WNOHANG returns 0 while nginx runs and its pid once it has exited, for instance on a bad
        // directive, which ends the wait early.
        const bool exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (exited || std::chrono::steady_clock::now() > deadline) {
            // A constructor that throws gets no destructor call, so a running child is stopped
            // here; one already reaped is only forgotten.
            if (exited)
                pid_ = -1;
            else
                Stop();
            throw std::runtime_error("nginx did not come up: " + engine::ReadFile(errorLog).value_or(""));
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

Nginx::~Nginx() {
    Stop();
}

void Nginx::Stop() {
    // Also keeps kill from being given -1, which would signal every process the user may signal.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGQUIT); // a graceful stop
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    pid_ = -1;
}

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("no socket");
    // Port 0 lets the kernel choose a free port; getsockname then reads the choice back in network
    // byte order.
    auto address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace e2e
