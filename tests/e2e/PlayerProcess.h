#pragma once
// A program running beside the test (the windowed player): its output goes to a file the test reads while it
// runs, waiting for lines with a bound. Stopped with the object when still running.
//
//   e2e::PlayerProcess player("exec player --window ...", dir / "player.log");
//   ASSERT_TRUE(player.WaitForLine("NextPage>>> the game logic runs", 60)) << player.Output();
//   EXPECT_EQ(player.WaitForExit(10), 0);
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace e2e {

class PlayerProcess {
public:
    // Runs the shell command with standard output and error going to the log file.
    PlayerProcess(const std::string& command, std::filesystem::path log);
    ~PlayerProcess();
    PlayerProcess(const PlayerProcess&) = delete;
    PlayerProcess& operator=(const PlayerProcess&) = delete;

    std::string Output() const;
    // Waits until the output holds a line containing the text after the last line found by a wait before;
    // false when seconds pass first or the program ends without it.
    bool WaitForLine(const std::string& text, double seconds);
    // The exit status once the program has ended; nullopt when seconds pass first.
    std::optional<int> WaitForExit(double seconds);

private:
    bool Running();

    std::filesystem::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::size_t searchedTo_ = 0; // the output before this was matched by an earlier wait
};

// Polls the condition every few milliseconds until it holds or seconds pass; its last answer.
bool WaitUntil(double seconds, const std::function<bool()>& condition);

} // namespace e2e
