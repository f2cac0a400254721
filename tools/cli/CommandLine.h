#pragma once
// What every command-line program here does the same way: `--version` prints "<program> <version>",
// `--log-level` sets what the log prints, and a usage error prints the problem and the usage line and exits
// with status 2.
//
//   CLI::App app{"..."};
//   tools::AddStandardOptions(app, "packer");
//   if (auto status = tools::Parse(app, argc, argv)) return *status;
#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

inline constexpr int kUsageError = 2;
// Commands that print JSON take this flag; a usage error on such a command line is printed as JSON too.
inline constexpr std::string_view kJsonFlag = "--json";

void AddStandardOptions(CLI::App& app, std::string_view program);

// The exit status when the program is to end here (0 after --help or --version, kUsageError after a usage
// error), nullopt when it goes on. A usage error names the first unknown option, subcommand or argument
// ("packer: unknown subcommand frob") and prints the usage line on standard error; with --json on the
// command line it is {"error", "status", "usage"} on standard output instead.
std::optional<int> Parse(CLI::App& app, int argc, char** argv);

// Runs a program's body: a failure that escapes it is reported on standard error as "<program>: <what>" and
// ends the program with status 1, where std::terminate would abort it.
//   int main(int argc, char** argv) { return tools::RunMain("packer", RunProgram, argc, argv); }
int RunMain(std::string_view program, int (*run)(int, char**), int argc, char** argv) noexcept;

// "1 file", "2 files": counts in the programs' reports.
std::string Plural(std::uintmax_t n, std::string_view one);

} // namespace tools
