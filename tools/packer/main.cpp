// packer: builds what a studio ships. `packer bundle` builds the asset bundles of a folder and its manifest
// bundle from a JSON description (see BundleBuilder.h and README.md); `publish`, `package` and `diff` work on
// a content source folder and the trees made from it (ContentCommands.h); `keygen`, `sign` and `metadata`
// make the signing key pair, signatures and metadata images of the game-logic module (SigningCommands.h).
#include "tools/cli/CommandLine.h"
#include "tools/cli/TerminalProgress.h"
#include "tools/packer/BundleBuilder.h"
#include "tools/packer/ContentCommands.h"
#include "tools/packer/SigningCommands.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

constexpr int kBuildError = 1;

int RunBundle(const std::filesystem::path& description, const std::filesystem::path& source,
              const std::filesystem::path& out) {
    std::ifstream in(description);
    if (!in) {
        std::fprintf(stderr, "packer: cannot read %s\n", description.string().c_str());
        return kBuildError;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto plan = packer::ParseDescription(text.str(), source.empty() ? description.parent_path() : source, &error);
    if (!plan) {
        std::fprintf(stderr, "packer: %s: %s\n", description.string().c_str(), error.c_str());
        return kBuildError;
    }
    packer::BuildResult result;
    {
        tools::TerminalProgress bar;
        result = packer::BuildBundles(*plan, out, packer::ShowOn(bar));
    }
    if (!result.ok) {
        std::fprintf(stderr, "packer: %s\n", result.error.c_str());
        return kBuildError;
    }
    std::printf("packer: wrote %zu bundles and the manifest bundle %s to %s\n", result.written.size() - 1,
                result.written.back().filename().string().c_str(), out.string().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"packer: builds asset bundles, the content server tree, the package's built-in data and signs the "
                 "game-logic module"};
    app.require_subcommand(1);
    tools::AddStandardOptions(app, "packer");

    std::filesystem::path description, source, out;
    auto* bundle = app.add_subcommand("bundle", "Build a folder's asset bundles and its manifest bundle");
    bundle->add_option("description", description, "JSON description of the bundles")
        ->required()
        ->check(CLI::ExistingFile);
    bundle
        ->add_option("-o,--out", out,
                     "Directory to write the bundles into (its name is the folder's name unless "
                     "the description gives \"folder\")")
        ->required();
    bundle->add_option("-s,--source", source,
                       "Directory the description's file paths start from (default: the "
                       "description's directory)");
    bundle->footer("Description: {\"folder\": \"mainapp\", \"bundles\": [{\"name\": \"page.bndl\", "
                   "\"dependencies\": [\"comm.bndl\"], \"files\": [{\"path\": \"art/bg.png\", \"type\": "
                   "\"texture\", \"name\": \"bg\"}]}, ...]}\nFile types: texture, spritesheet, audio, text, bytes, "
                   "template, font.");
    const packer::Command commands[] = {packer::AddPublishCommand(app), packer::AddPackageCommand(app),
                                        packer::AddDiffCommand(app),    packer::AddVerifyCommand(app),
                                        packer::AddKeygenCommand(app),  packer::AddSignCommand(app),
                                        packer::AddMetadataCommand(app)};

    if (auto status = tools::Parse(app, argc, argv))
        return *status;
    for (const auto& command : commands)
        if (command.app->parsed())
            return command.run();
    return RunBundle(description, source, out);
}
