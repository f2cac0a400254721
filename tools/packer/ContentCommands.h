#pragma once
// The subcommands that work on a content source folder and the trees made from it: publish, package, diff.
#include <CLI/CLI.hpp>

#include <functional>

namespace packer {

struct Command {
    CLI::App* app;            // parsed() tells whether the command line chose it
    std::function<int()> run; // the exit status
};

Command AddPublishCommand(CLI::App& packer);
Command AddPackageCommand(CLI::App& packer);
Command AddDiffCommand(CLI::App& packer);

} // namespace packer
