#pragma once
// A program run as a child process that a soak may kill at any moment, and the seeded schedule of those
// moments.
//
//   KillSchedule schedule(KillSchedule::SeedFromEnvironment());   // prints the seed
//   auto run = RunAndKillAfter({child, dataDir, url}, schedule.NextDelay(maxSeconds), logFile);
//   if (!run.killed) EXPECT_EQ(run.status, 0);
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <sys/types.h>
#include <vector>

namespace soak {

// One running child: started at construction with its standard output and error appended to a file, and
// killed (SIGKILL) and reaped at destruction unless it has already been waited for.
class ChildProcess {
public:
    // Throws std::runtime_error when the program can't be started.
    ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& outputFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until the child ends or the real-time bound passes; answers whether it ended.
    bool WaitFor(double seconds);
    // Kills the child with SIGKILL and reaps it; nothing when it has ended already.
    void Kill();
    bool ended() const { return ended_; }
    // The exit status, or -1 when the child ended by a signal; valid once ended().
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

struct ChildRun {
    bool killed = false; // the delay ran out before the child ended
    int status = -1;     // the exit status when not killed
    double seconds = 0;  // real time from the start to the end or the kill
};

// Runs the command, killing it when it has not ended after delaySeconds.
ChildRun RunAndKillAfter(const std::vector<std::string>& command, double delaySeconds,
                         const std::filesystem::path& outputFile);

// The last lines of a child's output file, for a failure message.
std::string OutputTail(const std::filesystem::path& outputFile, std::size_t lines = 30);

// Random kill moments from a seed that is printed, so that a failing soak can be run again on the same
// schedule.
class KillSchedule {
public:
    explicit KillSchedule(std::uint64_t seed);
    // SOAK_SEED from the environment when set, otherwise a fresh random seed.
    static std::uint64_t SeedFromEnvironment();
    // How many kills a soak makes: SOAK_KILLS from the environment when set (the sanitizer builds run fewer,
    // slower ones), otherwise fullCount.
    static int KillsFromEnvironment(int fullCount);

    std::uint64_t seed() const { return seed_; }
    // Uniform in [0, maxSeconds).
    double NextDelay(double maxSeconds);
    // Uniform in [0, count).
    std::size_t NextIndex(std::size_t count);

private:
    std::uint64_t seed_;
    std::mt19937_64 rng_;
};

} // namespace soak
