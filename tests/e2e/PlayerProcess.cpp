/*
 * Starts a shell command in the background and follows it through its log file, read afresh at
 * each poll, and through waitpid without blocking. Both timed waits go through WaitUntil and learn
 * of the end from Running, which reaps the child once and keeps its status for later calls.
 */
#include "tests/e2e/PlayerProcess.h"

#include "engine/io/Files.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

bool WaitUntil(double seconds, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        // The condition is asked once more after the deadline, so what came true during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

PlayerProcess::PlayerProcess(const std::string& command, std::filesystem::path log) : log_(std::move(log)) {
    std::vector<std::string> args{"/bin/sh", "-c", command + " >'" + log_.string() + "' 2>&1"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start: " + command);
}

PlayerProcess::~PlayerProcess() {
    if (Running()) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string PlayerProcess::Output() const {
    return engine::ReadFile(log_).value_or("");
}

bool PlayerProcess::Running() {
    // A reaped pid may be given to another process, so once the status is stored it is neither
    // waited for nor signalled again.
    if (status_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    // Death by a signal is told as a shell tells it: SIGKILL, 9, gives 137.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
}

bool PlayerProcess::WaitForLine(const std::string& text, double seconds) {
    bool found = false;
    WaitUntil(seconds, [&] {
        const bool ended = !Running(); // read after the test for an end: the last lines are in the file then
        const std::string output = Output();
        if (const auto at = output.find(text, searchedTo_); at != std::string::npos) {
            // The next wait starts after this match, so waiting twice for one text needs two
            // occurrences; a failed wait leaves the position alone.
            searchedTo_ = at + text.size();
            found = true;
        }
        return found || ended;
    });
    return found;
}

std::optional<int> PlayerProcess::WaitForExit(double seconds) {
    WaitUntil(seconds, [&] { return !Running(); });
    return status_;
}

} // namespace e2e
