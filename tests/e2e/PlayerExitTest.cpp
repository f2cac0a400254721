// The player's exit status says how the hand-over went, for scripts and CI: 3 when the next page came up
// without its game logic, 4 when the next page cannot be built, 128 + N after a clean stop on signal N.
#include "engine/io/Files.h"
#include "tests/e2e/PlayerRun.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using e2e::PlayerRun;

TEST(PlayerExit, AHandOverThatFailsExitsWithItsOwnStatus) {
    const struct {
        const char* what;
        const char* file; // below the data directory, after a first launch; none comes back without internet
        int status;
        const char* says;
    } cases[] = {
        {"the module altered", "bytes/HotLogic.dll.bytes", 3,
         "player: the next page is up without its game logic (the module did not load)"},
        {"the next page's bundle gone", "mainapp/mainapp_subscription.bndl", 4,
         "player: the next page cannot be built"},
    };
    for (const auto& c : cases) {
        PlayerRun run;
        run.settings()["internet"] = false;
        ASSERT_EQ(run.Run().status, 0) << c.what; // the built-in packs, extracted
        const fs::path file = run.data() / c.file;
        ASSERT_TRUE(fs::exists(file)) << file;
        if (c.status == 3) {
            auto bytes = engine::ReadFile(file).value();
            bytes[bytes.size() / 2] ^= 0x01;
            ASSERT_TRUE(engine::WriteFileAtomic(file, bytes));
        } else {
            fs::remove(file);
        }
        const auto launch = run.Run();
        EXPECT_EQ(launch.status, c.status) << c.what << ": " << launch.output;
        EXPECT_TRUE(launch.Logged(c.says)) << c.what << ": " << launch.output;
    }
}

// A content server that takes connections and never answers: the launch waits in its update check.
class SilentServer {
public:
    SilentServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(fd_, 8), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size), 0);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (int fd : {client_, fd_})
            if (fd >= 0)
                ::close(fd);
    }
    std::string address() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Whether a client connected within the bound.
    bool Accept(int milliseconds) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, milliseconds) <= 0)
            return false;
        client_ = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }

private:
    int fd_;
    int client_ = -1;
    int port_ = 0;
};

TEST(PlayerExit, SigintAndSigtermStopTheRunCleanly) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SilentServer server;
        PlayerRun run;
        run.settings()["contentServers"] = {
            {"primary", server.address()}, {"secondary", server.address()}, {"china", server.address()}};
        const fs::path log = run.data().parent_path() / "player.log";
        std::string shell = "exec " + run.Command("android", 600) + " >'" + log.string() + "' 2>&1";
        std::vector<char*> argv = {const_cast<char*>("sh"), const_cast<char*>("-c"), shell.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ), 0);
        // The update check has begun: the launch has set preferences it has not saved yet.
        const bool waiting = server.Accept(60000);
        EXPECT_TRUE(waiting) << engine::ReadFile(log).value_or("");
        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string output = engine::ReadFile(log).value_or("");
        ASSERT_TRUE(WIFEXITED(status)) << "killed by the signal: " << output;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << output;
        EXPECT_NE(output.find("player: stopped by signal " + std::to_string(signal)), std::string::npos) << output;
        const auto prefs = engine::ReadFile(run.data() / "prefs.json").value_or("");
        EXPECT_NE(prefs.find("\"need_update\""), std::string::npos) << "the preferences were saved: " << prefs;
    }
}

} // namespace
