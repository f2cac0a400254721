#include "tools/packer/ContentCommands.h"

#include "engine/io/Files.h"
#include "tools/cli/CommandLine.h"
#include "tools/packer/ContentSource.h"
#include "tools/packer/KeyFile.h"
#include "tools/packer/Publisher.h"
#include "tools/packer/TreeCheck.h"
#include "tools/packer/VersionDiff.h"

#include <nlohmann/json.hpp>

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

int Fail(const std::string& message) {
    std::fprintf(stderr, "packer: %s\n", message.c_str());
    return kFailed;
}

std::optional<Content> Load(const SourceOptions& options) {
    std::string error;
    auto content = LoadContent(options.source, options.overrides, &error);
    if (!content)
        Fail(error);
    return content;
}

// The publish command's own options; the source options are SourceOptions'.
struct PublishOptions {
    bool force = false;  // replace versions published with other content
    bool dryRun = false; // report what would be written, write nothing
    bool json = false;   // the summary as JSON on stdout
    fs::path keyFile;    // when set, sign every version file and pack metadata file with this private key
};

const char* StateName(VersionState state) {
    switch (state) {
    case VersionState::New:
        return "new";
    case VersionState::Unchanged:
        return "unchanged";
    case VersionState::Changed:
        return "replaced";
    }
    return "?";
}

void PrintSummary(const Content& content, const fs::path& out, const std::vector<AppPublish>& apps,
                  const PublishOptions& options) {
    if (options.json) {
        nlohmann::ordered_json j{{"platform", content.platform},
                                 {"channel", content.channel},
                                 {"out", out.string()},
                                 {"dryRun", options.dryRun},
                                 {"apps", nlohmann::ordered_json::array()}};
        for (const auto& a : apps)
            j["apps"].push_back({{"name", a.name},
                                 {"version", a.version},
                                 {"state", StateName(a.state)},
                                 {"files", a.files},
                                 {"bytes", a.bytes},
                                 {"packs", a.packs},
                                 {"packBytes", a.packBytes ? nlohmann::ordered_json(*a.packBytes) : nullptr},
                                 {"removed", a.orphans}});
        std::printf("%s\n", j.dump(2).c_str());
        return;
    }
    std::printf("packer: %s %s/%s to %s:\n", options.dryRun ? "would publish" : "published", content.platform.c_str(),
                content.channel.c_str(), out.string().c_str());
    std::uintmax_t files = 0, bytes = 0, packs = 0, packBytes = 0;
    for (const auto& a : apps) {
        std::string packText = tools::Plural(a.packs, "pack");
        if (a.packBytes)
            packText += " (" + tools::Plural(*a.packBytes, "byte") + ")";
        std::printf("  %s %d: %s (%s), %s, %s", a.name.c_str(), a.version, tools::Plural(a.files, "file").c_str(),
                    tools::Plural(a.bytes, "byte").c_str(), packText.c_str(), StateName(a.state));
        if (!a.orphans.empty())
            std::printf(", %s no longer listed %s", tools::Plural(a.orphans.size(), "file").c_str(),
                        options.dryRun ? "to remove" : "removed");
        std::printf("\n");
        files += a.files;
        bytes += a.bytes;
        packs += a.packs;
        packBytes += a.packBytes.value_or(0);
    }
    std::printf("packer: %s, %s (%s), %s%s\n", tools::Plural(apps.size(), "app").c_str(),
                tools::Plural(files, "file").c_str(), tools::Plural(bytes, "byte").c_str(),
                tools::Plural(packs, "pack").c_str(),
                options.dryRun ? "" : (" (" + tools::Plural(packBytes, "byte") + ")").c_str());
}

int RunPublish(const SourceOptions& source, const PublishOptions& options) {
    const auto content = Load(source);
    if (!content)
        return kFailed;
    std::optional<engine::PrivateKey> key;
    if (!options.keyFile.empty()) {
        std::string error;
        key = ReadPrivateKeyFile(options.keyFile, &error);
        if (!key)
            return Fail(error);
    }
    auto plan = PlanPublish(*content, source.out);
    // Devices may be installing a published version right now: it changes only on purpose.
    std::string refused;
    for (const auto& a : plan)
        if (a.state == VersionState::Changed)
            refused += "\n  " + a.versionFile.string();
    if (!refused.empty() && !options.force)
        return Fail("these versions are already published with other content:" + refused +
                    "\npublish under new version numbers, or pass --force to replace them");
    if (options.dryRun) {
        PrintSummary(*content, source.out, plan, options);
        return 0;
    }
    PublishResult result;
    {
        tools::TerminalProgress bar;
        result = Publish(*content, source.out, std::move(plan), ShowOn(bar), key);
    }
    if (!result.ok)
        return Fail(result.error);
    PrintSummary(*content, source.out, result.apps, options);
    return 0;
}

int RunPackage(const SourceOptions& options) {
    const auto content = Load(options);
    if (!content)
        return kFailed;
    PublishResult result;
    {
        tools::TerminalProgress bar;
        result = Package(*content, options.out, ShowOn(bar));
    }
    if (!result.ok)
        return Fail(result.error);
    std::printf("packer: packaged %s/%s to %s:\n", content->platform.c_str(), content->channel.c_str(),
                options.out.string().c_str());
    for (const auto& file : result.written)
        std::printf("  %s\n", file.lexically_relative(options.out).generic_string().c_str());
    return 0;
}

nlohmann::ordered_json DiffJson(const VersionDiff& diff) {
    auto files = [](const std::vector<ChangedFile>& list) {
        auto a = nlohmann::ordered_json::array();
        for (const auto& f : list)
            a.push_back({{"path", f.path}, {"size", f.size}});
        return a;
    };
    return {{"app", diff.app},
            {"added", files(diff.added)},
            {"changed", files(diff.changed)},
            {"removed", diff.removed},
            {"downloadFiles", diff.added.size() + diff.changed.size()},
            {"downloadBytes", diff.downloadBytes},
            {"wholePack", diff.wholePack},
            {"wholePackBytes", diff.wholePackBytes ? nlohmann::ordered_json(*diff.wholePackBytes) : nullptr}};
}

} // namespace

Command AddPublishCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "publish", "Write the content server tree: every app's files, packs with metadata and version file");
    auto source = AddSourceOptions(command, "Root of the content server tree (<out>/<platform>/<channel>/<version>/)");
    auto options = std::make_shared<PublishOptions>();
    command->add_flag("--force", options->force,
                      "Replace versions already published with other content (their files no longer listed are "
                      "removed)");
    command->add_flag("-n,--dry-run", options->dryRun, "Report what would be published; write nothing");
    command->add_flag("--json", options->json, "Print the summary as JSON");
    command
        ->add_option("-k,--key", options->keyFile,
                     "Sign every version file and pack metadata file with this private key (packer keygen): "
                     "<file>.sig beside each, for players whose contentKey is its public key")
        ->check(CLI::ExistingFile);
    return {command, [source, options] { return RunPublish(*source, *options); }};
}

Command AddPackageCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "package", "Write the package's built-in data: StreamingAssets/ with config.json, mainapp.txt and the packs");
    auto options = AddSourceOptions(command, "Package folder (StreamingAssets/ is written inside it)");
    return {command, [options] { return RunPackage(*options); }};
}

Command AddDiffCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "diff", "Report what a new version of an app changes against an old one, and what devices download");
    struct Options {
        fs::path old, latest;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    command->add_option("old", options->old, "The old version file (<tree>/.../11/mainapp.txt)")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("new", options->latest, "The new version file, in its version folder")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_flag("--json", options->json, "Print the report as JSON");
    return {command, [options] {
                std::string error;
                const auto diff = DiffVersions(options->old, options->latest, &error);
                if (!diff)
                    return Fail(error);
                if (options->json)
                    std::printf("%s\n", DiffJson(*diff).dump(2).c_str());
                else
                    std::fputs(FormatDiff(*diff).c_str(), stdout);
                return 0;
            }};
}

Command AddVerifyCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "verify", "Check a published tree: every listed file's digest, every pack's digest and size, signatures");
    struct Options {
        fs::path tree;
        std::string key;
    };
    auto options = std::make_shared<Options>();
    command->add_option("tree", options->tree, "Root of the content server tree (as given to publish --out)")
        ->required()
        ->check(CLI::ExistingDirectory);
    command->add_option("-k,--key", options->key,
                        "The public key signatures must verify under: a file (packer keygen --public) or the 64 "
                        "hexadecimal digits; without it signatures are not checked");
    return {
        command, [options] {
            std::optional<engine::PublicKey> key;
            if (!options->key.empty()) {
                const std::string hex = engine::ReadFile(options->key).value_or(options->key);
                key = engine::ParsePublicKey(hex.substr(0, hex.find_last_not_of(" \t\r\n") + 1));
                if (!key)
                    return Fail(options->key + " is not a public key (64 hexadecimal digits) nor a file holding one");
            }
            const TreeReport report = CheckTree(options->tree, key);
            for (const auto& problem : report.problems)
                std::printf("  %s\n", problem.c_str());
            std::printf("packer: %s: %s, %s listed, %s, %s%s\n", options->tree.string().c_str(),
                        tools::Plural(report.versionFiles, "version file").c_str(),
                        tools::Plural(report.files, "file").c_str(), tools::Plural(report.packs, "pack").c_str(),
                        key ? (tools::Plural(report.signatures, "signature") + " verified").c_str()
                            : "signatures not checked (no --key)",
                        report.problems.empty() ? "; sound"
                                                : ("; " + tools::Plural(report.problems.size(), "problem")).c_str());
            return report.problems.empty() ? 0 : kFailed;
        }};
}

} // namespace packer
