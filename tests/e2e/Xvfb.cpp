/*
 * Starts Xvfb as a child process and waits in the constructor until it reports its display number
 * through a pipe, so a constructed object has a display ready for clients. The destructor
 * terminates the child and waits for it.
 */
#include "tests/e2e/Xvfb.h"

#include "tests/e2e/Programs.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace e2e {

std::optional<std::filesystem::path> Xvfb::Program() {
    return FindProgram("Xvfb");
}

Xvfb::Xvfb(int width, int height) {
    const auto program = Program();
    if (!program)
        throw std::runtime_error("Xvfb is not installed");
    // Xvfb writes the display number it took to this pipe once it accepts clients.
    int ready[2];
    if (::pipe(ready) != 0)
        throw std::runtime_error("no pipe for Xvfb");
    const std::string fd = std::to_string(ready[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The child inherits the pipe's write end under the same number; argv points into these
    // strings, so they must outlive the spawn.
    std::vector<std::string> args{program->string(), "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program->c_str(), nullptr, nullptr, argv.data(), environ);
    ::close(ready[1]);
    std::string number;
    char c = 0;
    // Stops at the newline, or at end of file when Xvfb exits early, which works only because the
    // parent closed its own write end.
    while (spawned == 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ready[0]);
    if (spawned != 0 || number.empty()) {
        // The destructor does not run after a throwing constructor, so the child is ended here.
        if (spawned == 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace e2e
