// packer: builds what a studio ships. `packer bundle` builds the asset bundles of a folder and its manifest
// bundle from a JSON description (see BundleBuilder.h and README.md); `publish`, `package`, `diff`, `verify`
// and `prune` work on a content source folder and the trees made from it (ContentCommands.h); `keygen`, `sign`
// and `metadata` make the signing key pair, signatures and metadata images of the game-logic module
// (SigningCommands.h).
#include "engine/io/Files.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/TerminalProgress.h"
#include "tools/packer/BundleBuilder.h"
#include "tools/packer/ContentCommands.h"
#include "tools/packer/SigningCommands.h"

#include <CLI/CLI.hpp>

namespace {

int RunBundle(const tools::Report& report, const std::filesystem::path& description,
              const std::filesystem::path& source, const std::filesystem::path& out) {
    std::string error;
    const auto text = engine::ReadFile(description, &error);
    if (!text)
        return report.Fail("cannot read " + description.string() + ": " + error);
    auto plan = packer::ParseDescription(*text, source.empty() ? description.parent_path() : source, &error);
    if (!plan)
        return report.Fail(description.string() + ": " + error);
    packer::BuildResult result;
    {
        tools::TerminalProgress bar(report.ShowsProgress());
        result = packer::BuildBundles(*plan, out, packer::ShowOn(bar));
    }
    if (!result.ok)
        return report.Fail(result.error);
    report.Say("packer: wrote " + tools::Plural(result.written.size() - 1, "bundle") + " and the manifest bundle " +
               result.written.back().filename().string() + " to " + out.string());
    return 0;
}

} // namespace

int RunProgram(int argc, char** argv) {
    CLI::App app{"packer: builds asset bundles, the content server tree, the package's built-in data and signs the "
                 "game-logic module"};
    app.require_subcommand(1);
    // -q and --log-level may follow the subcommand as well.
    app.fallthrough();
    tools::AddStandardOptions(app, "packer");
    tools::Report report{"packer"};
    app.add_flag("-q,--quiet", report.quiet, "Print errors only (and what --json or keygen asks for)");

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
    const packer::Command commands[] = {
        packer::AddPublishCommand(app, report), packer::AddPackageCommand(app, report),
        packer::AddDiffCommand(app, report),    packer::AddVerifyCommand(app, report),
        packer::AddPruneCommand(app, report),   packer::AddKeygenCommand(app, report),
        packer::AddSignCommand(app, report),    packer::AddMetadataCommand(app, report)};

    if (auto status = tools::Parse(app, argc, argv))
        return *status;
    for (const auto& command : commands)
        if (command.app->parsed())
            return command.run();
    return RunBundle(report, description, source, out);
}

int main(int argc, char** argv) {
    return tools::RunMain("packer", RunProgram, argc, argv);
}
