#pragma once
// The subcommands that work on a content source folder and the trees made from it: publish, package, diff,
// verify, prune.
#include "tools/cli/Report.h"
#include "tools/cli/TerminalProgress.h"
#include "tools/packer/Progress.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

namespace packer {

struct Command {
    CLI::App* app;            // parsed() tells whether the command line chose it
    std::function<int()> run; // the exit status
};

// A build's steps on the terminal's progress bar.
inline Progress ShowOn(tools::TerminalProgress& bar) {
    return [&bar](std::size_t done, std::size_t total, std::string_view step) {
        if (total > 0)
            bar.Show(static_cast<double>(done) / static_cast<double>(total),
                     std::to_string(done) + "/" + std::to_string(total) + " " + std::string(step));
    };
}

// Each command speaks through report; publish, diff and verify set report.json from their --json flag.
Command AddPublishCommand(CLI::App& packer, tools::Report& report);
Command AddPackageCommand(CLI::App& packer, const tools::Report& report);
Command AddDiffCommand(CLI::App& packer, tools::Report& report);
Command AddVerifyCommand(CLI::App& packer, tools::Report& report);
Command AddPruneCommand(CLI::App& packer, const tools::Report& report);

} // namespace packer
