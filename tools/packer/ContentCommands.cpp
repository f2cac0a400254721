#include "tools/packer/ContentCommands.h"

#include "engine/io/Files.h"
#include "tools/cli/CommandLine.h"
#include "tools/packer/ContentSource.h"
#include "tools/packer/KeyFile.h"
#include "tools/packer/Publisher.h"
#include "tools/packer/TreeCheck.h"
#include "tools/packer/VersionDiff.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

namespace packer {
namespace {

namespace fs = std::filesystem;

using tools::kFailed;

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

std::optional<Content> Load(const tools::Report& report, const SourceOptions& options) {
    std::string error;
    auto content = LoadContent(options.source, options.overrides, &error);
    if (!content)
        report.Fail(error);
    return content;
}

// The publish command's own options; the source options are SourceOptions'.
struct PublishOptions {
    bool force = false;  // replace versions published with other content
    bool dryRun = false; // report what would be written, write nothing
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

void PrintSummary(const tools::Report& report, const Content& content, const fs::path& out,
                  const std::vector<AppPublish>& apps, const PublishOptions& options) {
    if (report.json) {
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
        report.Result(j.dump(2));
        return;
    }
    report.Say(fmt::format("packer: {} {}/{} to {}:", options.dryRun ? "would publish" : "published", content.platform,
                           content.channel, out.string()));
    std::uintmax_t files = 0, bytes = 0, packs = 0, packBytes = 0;
    for (const auto& a : apps) {
        std::string packText = tools::Plural(a.packs, "pack");
        if (a.packBytes)
            packText += " (" + tools::Plural(*a.packBytes, "byte") + ")";
        std::string line = fmt::format("  {} {}: {} ({}), {}, {}", a.name, a.version, tools::Plural(a.files, "file"),
                                       tools::Plural(a.bytes, "byte"), packText, StateName(a.state));
        if (!a.orphans.empty())
            line += fmt::format(", {} no longer listed {}", tools::Plural(a.orphans.size(), "file"),
                                options.dryRun ? "to remove" : "removed");
        report.Say(line);
        files += a.files;
        bytes += a.bytes;
        packs += a.packs;
        packBytes += a.packBytes.value_or(0);
    }
    report.Say(fmt::format("packer: {}, {} ({}), {}{}", tools::Plural(apps.size(), "app"), tools::Plural(files, "file"),
                           tools::Plural(bytes, "byte"), tools::Plural(packs, "pack"),
                           options.dryRun ? "" : " (" + tools::Plural(packBytes, "byte") + ")"));
}

int RunPublish(const tools::Report& report, const SourceOptions& source, const PublishOptions& options) {
    const auto content = Load(report, source);
    if (!content)
        return kFailed;
    std::optional<engine::PrivateKey> key;
    if (!options.keyFile.empty()) {
        std::string error;
        key = ReadPrivateKeyFile(options.keyFile, &error);
        if (!key)
            return report.Fail(error);
    }
    auto plan = PlanPublish(*content, source.out);
    // Devices may be installing a published version right now: it changes only on purpose.
    std::string refused;
    for (const auto& a : plan)
        if (a.state == VersionState::Changed)
            refused += "\n  " + a.versionFile.string();
    if (!refused.empty() && !options.force)
        return report.Fail("these versions are already published with other content:" + refused +
                           "\npublish under new version numbers, or pass --force to replace them");
    if (options.dryRun) {
        PrintSummary(report, *content, source.out, plan, options);
        return 0;
    }
    PublishResult result;
    {
        tools::TerminalProgress bar(report.ShowsProgress());
        result = Publish(*content, source.out, std::move(plan), ShowOn(bar), key);
    }
    if (!result.ok)
        return report.Fail(result.error);
    PrintSummary(report, *content, source.out, result.apps, options);
    return 0;
}

int RunPackage(const tools::Report& report, const SourceOptions& options) {
    const auto content = Load(report, options);
    if (!content)
        return kFailed;
    PublishResult result;
    {
        tools::TerminalProgress bar(report.ShowsProgress());
        result = Package(*content, options.out, ShowOn(bar));
    }
    if (!result.ok)
        return report.Fail(result.error);
    report.Say(fmt::format("packer: packaged {}/{} to {}:", content->platform, content->channel, options.out.string()));
    for (const auto& file : result.written)
        report.Say("  " + file.lexically_relative(options.out).generic_string());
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

Command AddPublishCommand(CLI::App& packer, tools::Report& report) {
    auto* command = packer.add_subcommand(
        "publish", "Write the content server tree: every app's files, packs with metadata and version file");
    auto source = AddSourceOptions(command, "Root of the content server tree (<out>/<platform>/<channel>/<version>/)");
    auto options = std::make_shared<PublishOptions>();
    command->add_flag("--force", options->force,
                      "Replace versions already published with other content (their files no longer listed are "
                      "removed)");
    command->add_flag("-n,--dry-run", options->dryRun, "Report what would be published; write nothing");
    command->add_flag(std::string(tools::kJsonFlag), report.json, "Print the summary, or the error, as JSON");
    command
        ->add_option("-k,--key", options->keyFile,
                     "Sign every version file and pack metadata file with this private key (packer keygen): "
                     "<file>.sig beside each, for players whose contentKey is its public key")
        ->check(CLI::ExistingFile);
    return {command, [source, options, &report] { return RunPublish(report, *source, *options); }};
}

Command AddPackageCommand(CLI::App& packer, const tools::Report& report) {
    auto* command = packer.add_subcommand(
        "package", "Write the package's built-in data: StreamingAssets/ with config.json, mainapp.txt and the packs");
    auto options = AddSourceOptions(command, "Package folder (StreamingAssets/ is written inside it)");
    return {command, [options, &report] { return RunPackage(report, *options); }};
}

Command AddDiffCommand(CLI::App& packer, tools::Report& report) {
    auto* command = packer.add_subcommand(
        "diff", "Report what a new version of an app changes against an old one, and what devices download");
    struct Options {
        fs::path old, latest;
    };
    auto options = std::make_shared<Options>();
    command->add_option("old", options->old, "The old version file (<tree>/.../11/mainapp.txt)")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_option("new", options->latest, "The new version file, in its version folder")
        ->required()
        ->check(CLI::ExistingFile);
    command->add_flag(std::string(tools::kJsonFlag), report.json, "Print the report, or the error, as JSON");
    return {command, [options, &report] {
                std::string error;
                const auto diff = DiffVersions(options->old, options->latest, &error);
                if (!diff)
                    return report.Fail(error);
                if (report.json)
                    report.Result(DiffJson(*diff).dump(2));
                else if (!report.quiet)
                    std::fputs(FormatDiff(*diff).c_str(), stdout);
                return 0;
            }};
}

Command AddVerifyCommand(CLI::App& packer, const tools::Report& report) {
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
    return {command, [options, &report] {
                std::optional<engine::PublicKey> key;
                if (!options->key.empty()) {
                    const std::string hex = engine::ReadFile(options->key).value_or(options->key);
                    key = engine::ParsePublicKey(hex.substr(0, hex.find_last_not_of(" \t\r\n") + 1));
                    if (!key)
                        return report.Fail(options->key +
                                           " is not a public key (64 hexadecimal digits) nor a file holding one");
                }
                const TreeReport tree = CheckTree(options->tree, key);
                for (const auto& problem : tree.problems)
                    report.Result("  " + problem);
                report.Say(fmt::format("packer: {}: {}, {} listed, {}, {}{}", options->tree.string(),
                                       tools::Plural(tree.versionFiles, "version file"),
                                       tools::Plural(tree.files, "file"), tools::Plural(tree.packs, "pack"),
                                       key ? tools::Plural(tree.signatures, "signature") + " verified"
                                           : "signatures not checked (no --key)",
                                       tree.problems.empty() ? "; sound"
                                                             : "; " + tools::Plural(tree.problems.size(), "problem")));
                return tree.problems.empty() ? 0 : kFailed;
            }};
}

} // namespace packer
