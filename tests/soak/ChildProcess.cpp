/*
 * Starts a command with posix_spawn, then polls it with waitpid until it ends or its time runs
 * out. WaitFor and Kill share ended_: whichever collects the child sets it, and from then on
 * neither uses the pid, which the system may give to another process. RunAndKillAfter joins the
 * two for one timed run, with a delay its caller can draw from KillSchedule.
 */
#include "tests/soak/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this; it hands the child our own environment.
extern char** environ;

namespace soak {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the spawn actions however the start ends.
struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& outputFile) {
    // argv needs writable strings, hence the copy. It must not change afterwards, as argv points
    // into it.
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    SpawnActions spawn;
    const std::string output = outputFile.string();
    posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The actions run in order, so standard output is already the file when standard error is made
    // a copy of it.
    posix_spawn_file_actions_adddup2(&spawn.actions, STDOUT_FILENO, STDERR_FILENO);
    // The error is the return value, not errno, and PATH isn't searched. A throwing constructor
    // runs no destructor, so Kill never signals pid -1, which would mean every process we may
    // signal.
    if (const int error = posix_spawn(&pid_, argv[0], &spawn.actions, nullptr, argv.data(), environ); error != 0)
        throw std::runtime_error("can't start " + command.front() + ": " + std::to_string(error));
}

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::WaitFor(double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!ended_) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        // A negative result means there is no child left to wait for; it counts as ended, with
        // status -1.
        if (done == pid_ || done < 0) {
            ended_ = true;
            status_ = done == pid_ && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        } else if (Clock::now() >= deadline) {
            return false;
        } else {
            // Kill moments need no finer grain than this.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    return true;
}

void ChildProcess::Kill() {
    if (ended_)
        return;
    ::kill(pid_, SIGKILL);
    // A child that exited just before the signal still yields its own exit status.
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    ended_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

ChildRun RunAndKillAfter(const std::vector<std::string>& command, double delaySeconds,
                         const std::filesystem::path& outputFile) {
    const auto start = Clock::now();
    ChildProcess child(command, outputFile);
    ChildRun run;
    run.killed = !child.WaitFor(delaySeconds);
    child.Kill();
    // A child that ends between the timeout and Kill still counts as killed.
    run.status = run.killed ? -1 : child.status();
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return run;
}

std::string OutputTail(const std::filesystem::path& outputFile, std::size_t lines) {
    std::ifstream in(outputFile);
    std::deque<std::string> last;
    for (std::string line; std::getline(in, line);) {
        last.push_back(std::move(line));
        if (last.size() > lines)
            last.pop_front();
    }
    std::string text;
    for (auto& line : last)
        text += line + "\n";
    return text;
}

KillSchedule::KillSchedule(std::uint64_t seed) : seed_(seed), rng_(seed) {
    std::printf("soak seed %llu (set SOAK_SEED=%llu to repeat this kill schedule)\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
}

std::uint64_t KillSchedule::SeedFromEnvironment() {
    if (const char* text = std::getenv("SOAK_SEED"))
        return std::strtoull(text, nullptr, 10);
    // random_device gives 32 bits at a time, so two draws fill the seed.
    return (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
}

int KillSchedule::KillsFromEnvironment(int fullCount) {
    const char* text = std::getenv("SOAK_KILLS");
    const int kills = text ? std::atoi(text) : 0;
    // Text that isn't a number reads as 0 and gives the full count too.
    if (kills <= 0)
        return fullCount;
    std::printf("soak kills %d (SOAK_KILLS; the full count is %d)\n", kills, fullCount);
    return kills;
}

double KillSchedule::NextDelay(double maxSeconds) {
    return std::uniform_real_distribution<double>(0, maxSeconds)(rng_);
}

std::size_t KillSchedule::NextIndex(std::size_t count) {
    // Both bounds are inclusive: a count of 4 gives 0 to 3. The count must be at least 1.
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(rng_);
}

} // namespace soak
