#include "tools/packer/ContentCommands.h"

#include "tools/packer/ContentSource.h"
#include "tools/packer/KeyFile.h"
#include "tools/packer/ProgressBar.h"
#include "tools/packer/Publisher.h"
#include "tools/packer/VersionDiff.h"

#include <cstdio>
#include <memory>

namespace packer {
namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;

struct SourceOptions {
    fs::path source;
    fs::path out;
    Overrides overrides;
};

std::shared_ptr<SourceOptions> AddSourceOptions(CLI::App* command, const std::string& outHelp) {
    auto options = std::make_shared<SourceOptions>();
    command->add_option("source", options->source, "Content source folder (holding content.json)")
        ->required()
        ->check(CLI::ExistingDirectory);
    command->add_option("-o,--out", options->out, outHelp)->required();
    command->add_option("--platform", options->overrides.platform, "android or ios (default: the description's)")
        ->check(CLI::IsMember({"android", "ios"}));
    command->add_option("--channel", options->overrides.channel, "production or test (default: the description's)")
        ->check(CLI::IsMember({"production", "test"}));
    command->footer("Content source: <source>/content.json and one folder per app holding bundles/, raw/ and "
                    "bytes/; see docs/content.md.");
    return options;
}

using Build = std::function<PublishResult(const Content&, const fs::path&, const Progress&)>;

int RunBuild(const SourceOptions& options, const Build& build, const char* what) {
    std::string error;
    const auto content = LoadContent(options.source, options.overrides, &error);
    if (!content) {
        std::fprintf(stderr, "packer: %s\n", error.c_str());
        return kFailed;
    }
    PublishResult result;
    {
        ProgressBar bar;
        result = build(*content, options.out, [&bar](std::size_t done, std::size_t total, std::string_view step) {
            bar.Update(done, total, step);
        });
    }
    if (!result.ok) {
        std::fprintf(stderr, "packer: %s\n", result.error.c_str());
        return kFailed;
    }
    std::printf("packer: %s %s/%s to %s:\n", what, content->platform.c_str(), content->channel.c_str(),
                options.out.string().c_str());
    for (const auto& file : result.written)
        std::printf("  %s\n", file.lexically_relative(options.out).generic_string().c_str());
    return 0;
}

// publish, signing the version files and pack metadata when a key file is named.
int RunPublish(const SourceOptions& options, const fs::path& keyFile) {
    std::optional<engine::PrivateKey> key;
    if (!keyFile.empty()) {
        std::string error;
        key = ReadPrivateKeyFile(keyFile, &error);
        if (!key) {
            std::fprintf(stderr, "packer: %s\n", error.c_str());
            return kFailed;
        }
    }
    return RunBuild(
        options, [&key](const Content& c, const fs::path& out, const Progress& p) { return Publish(c, out, p, key); },
        "published");
}

} // namespace

Command AddPublishCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "publish", "Write the content server tree: every app's files, packs with metadata and version file");
    auto options = AddSourceOptions(command, "Root of the content server tree (<out>/<platform>/<channel>/<version>/)");
    auto keyFile = std::make_shared<fs::path>();
    command
        ->add_option("-k,--key", *keyFile,
                     "Sign every version file and pack metadata file with this private key (packer keygen): "
                     "<file>.sig beside each, for players whose contentKey is its public key")
        ->check(CLI::ExistingFile);
    return {command, [options, keyFile] { return RunPublish(*options, *keyFile); }};
}

Command AddPackageCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "package", "Write the package's built-in data: StreamingAssets/ with config.json, mainapp.txt and the packs");
    auto options = AddSourceOptions(command, "Package folder (StreamingAssets/ is written inside it)");
    return {command, [options] { return RunBuild(*options, Package, "packaged"); }};
}

Command AddDiffCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "diff", "Report what a new version of an app changes against an old one, and what devices download");
    auto files = std::make_shared<std::pair<fs::path, fs::path>>();
    command->add_option("old", files->first, "The old version file (<tree>/.../11/mainapp.txt)")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("new", files->second, "The new version file, in its version folder")
        ->required()
        ->check(CLI::ExistingFile);
    return {command, [files] {
                std::string error;
                const auto diff = DiffVersions(files->first, files->second, &error);
                if (!diff) {
                    std::fprintf(stderr, "packer: %s\n", error.c_str());
                    return kFailed;
                }
                std::fputs(FormatDiff(*diff).c_str(), stdout);
                return 0;
            }};
}

} // namespace packer
