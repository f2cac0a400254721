#pragma once
// Runs a shell command line, for tests of command-line tools.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_support {

struct CommandRun {
    int status;         // the exit status; -1 when the command did not exit normally
    std::string output; // standard output and standard error
};

inline CommandRun RunCommand(const std::string& command) {
    CommandRun run{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace testing_support
