/*
 * Registers the publish, package, diff, verify and prune subcommands and holds the code that runs
 * them. Each Add function attaches options to a heap-allocated struct and returns the CLI11
 * subcommand paired with an action that shares that struct, because parsing fills in the values
 * after the Add function has returned and before the action runs. The report is captured by
 * reference and must outlive the actions. Actions return the exit code, with failures going
 * through the report.
 */
#include "tools/packer/ContentCommands.h"

#include "engine/io/Files.h"
#include "tools/cli/CommandLine.h"
#include "tools/packer/ContentSource.h"
#include "tools/packer/KeyFile.h"
#include "tools/packer/Publisher.h"
#include "tools/packer/ReleaseStore.h"
#include "tools/packer/TreeCheck.h"
#include "tools/packer/VersionDiff.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>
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

// CLI11 keeps references to these members and writes them during parsing, so the caller must hold
// the returned pointer until its action has run. The out help text is a parameter because publish
// writes a server tree and package a package folder.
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

// Reports the failure itself, so a caller that gets nullopt returns kFailed without printing a
// second message.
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

// The JSON and text summaries share this wording, so changing a word here also changes what
// readers of the JSON see.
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

// Serves dry runs and finished publishes alike: a dry run passes the plan, a real one the apps
// from the result, and options.dryRun picks the tense. JSON output replaces the text entirely.
void PrintSummary(const tools::Report& report, const Content& content, const fs::path& out,
                  const std::vector<AppPublish>& apps, const PublishOptions& options) {
    if (report.json) {
        // The ordered variant keeps keys in the order written here rather than sorting them.
        nlohmann::ordered_json j{{"platform", content.platform},
                                 {"channel", content.channel},
                                 {"out", out.string()},
                                 {"dryRun", options.dryRun},
                                 {"apps", nlohmann::ordered_json::array()}};
        for (const auto& a : apps)
            j["apps"].push_back({{"name", a.name},
                                 {"version", a.version},
                                 {"state", StateName(a.state)},
                                 {"release", a.release},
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
        // An empty packBytes leaves the size out of the line instead of showing 0; the JSON gives
        // null for the same case.
        if (a.packBytes)
            packText += " (" + tools::Plural(*a.packBytes, "byte") + ")";
        std::string line =
            fmt::format("  {} {}: {} ({}), {}, {}, release {}", a.name, a.version, tools::Plural(a.files, "file"),
                        tools::Plural(a.bytes, "byte"), packText, StateName(a.state), a.release);
        if (!a.orphans.empty())
            line += fmt::format(", {} no longer listed {}", tools::Plural(a.orphans.size(), "file"),
                                options.dryRun ? "to remove" : "removed");
        report.Say(line);
        files += a.files;
        bytes += a.bytes;
        packs += a.packs;
        // Apps without a pack size add nothing to the sum, so a dry run leaves the total out below
        // rather than print a figure that may be too low.
        packBytes += a.packBytes.value_or(0);
    }
    report.Say(fmt::format("packer: {}, {} ({}), {}{}", tools::Plural(apps.size(), "app"), tools::Plural(files, "file"),
                           tools::Plural(bytes, "byte"), tools::Plural(packs, "pack"),
                           options.dryRun ? "" : " (" + tools::Plural(packBytes, "byte") + ")"));
}

// Loads the content and key, plans, checks the plan for hazards and only then writes, so a refusal
// at one of those steps comes before Publish has been called.
int RunPublish(const tools::Report& report, const SourceOptions& source, const PublishOptions& options) {
    const auto content = Load(report, source);
    if (!content)
        return kFailed;
    std::optional<engine::PrivateKey> key;
    // Without a key file, key stays empty, and both the hazard check and Publish are passed no
    // key.
    if (!options.keyFile.empty()) {
        std::string error;
        key = ReadPrivateKeyFile(options.keyFile, &error);
        if (!key)
            return report.Fail(error);
    }
    auto plan = PlanPublish(*content, source.out);
    // Republishing a live folder is safe (devices installing the last release are served from the store); what
    // would make devices refuse the new release is not, unless asked for.
    const auto hazards =
        PublishHazards(*content, source.out, plan, key ? std::optional(engine::PublicKeyOf(*key)) : std::nullopt);
    // Hazards are gathered into one message, each on its own indented line, so they are all seen
    // in a single run. With --force they are not printed.
    std::string refused;
    for (const auto& hazard : hazards)
        refused += "\n  " + hazard;
    if (!refused.empty() && !options.force)
        return report.Fail("devices could not take this publish:" + refused +
                           "\npass --force to publish it all the same");
    // Placed after the hazard check, so a dry run fails on the same hazards as a real publish
    // unless --force is given.
    if (options.dryRun) {
        PrintSummary(report, *content, source.out, plan, options);
        return 0;
    }
    PublishResult result;
    {
        // The inner scope destroys the progress bar before the error or summary is printed, so the
        // two do not mix on the terminal.
        tools::TerminalProgress bar(report.ShowsProgress());
        // The plan is moved away here; the summary below must use result.apps.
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
    // Paths are shown relative to the output folder with forward slashes: with out "pkg",
    // "pkg/StreamingAssets/config.json" prints as "StreamingAssets/config.json".
    // lexically_relative compares text and does not look at the disk.
    for (const auto& file : result.written)
        report.Say("  " + file.lexically_relative(options.out).generic_string());
    return 0;
}

// Added and changed files count as downloads and removed ones do not: 2 added, 3 changed and 4
// removed give downloadFiles 5. Removed entries are listed as they are, without the path and size
// objects of the other two lists, and a missing wholePackBytes becomes null.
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

// A key given as a file (packer keygen --public) or as its 64 hexadecimal digits.
std::optional<engine::PublicKey> ReadPublicKey(const std::string& given) {
    // A readable file wins over the literal text, so digits that happen to name a file are not
    // themselves taken as the key.
    const std::string hex = engine::ReadFile(given).value_or(given);
    // Drops the line end an editor or shell leaves in a key file. Text of nothing but white space
    // gives npos, and npos + 1 is 0, so an empty string is parsed. Leading white space is kept.
    return engine::ParsePublicKey(hex.substr(0, hex.find_last_not_of(" \t\r\n") + 1));
}

// contentKey and moduleKey tell whether a key was given, not whether signatures passed; when they
// are false, sound can be true though those signatures went unchecked.
nlohmann::ordered_json VerifyJson(const fs::path& tree, const TreeKeys& keys, const TreeReport& report) {
    auto problems = nlohmann::ordered_json::array();
    for (const auto& p : report.problems)
        problems.push_back({{"file", p.file}, {"problem", p.what}});
    return {{"tree", tree.string()},
            {"sound", report.problems.empty()},
            {"versionFiles", report.versionFiles},
            {"files", report.files},
            {"packs", report.packs},
            {"objects", report.objects},
            {"signatures", report.signatures},
            {"contentKey", keys.content.has_value()},
            {"moduleKey", keys.module.has_value()},
            {"problems", problems}};
}

void PrintVerify(const tools::Report& out, const fs::path& tree, const TreeKeys& keys, const TreeReport& report) {
    for (const auto& problem : report.problems)
        out.Result("  " + problem.file + " " + problem.what);
    // Builds one clause from up to two parts. With just a content key it reads as the verified
    // count, a comma, then the note on code signatures; with neither key both notes appear and the
    // first has no leading comma.
    std::string signatures;
    if (keys.content || keys.module)
        signatures = tools::Plural(report.signatures, "signature") + " verified";
    if (!keys.content)
        signatures += std::string(signatures.empty() ? "" : ", ") + "content signatures not checked (no --content-key)";
    if (!keys.module)
        signatures += std::string(signatures.empty() ? "" : ", ") + "code signatures not checked (no --module-key)";
    out.Say(fmt::format("packer: {}: {}, {} listed, {}, {}, {}{}", tree.string(),
                        tools::Plural(report.versionFiles, "version file"), tools::Plural(report.files, "file"),
                        tools::Plural(report.packs, "pack"), tools::Plural(report.objects, "stored object"), signatures,
                        report.problems.empty() ? "; sound" : "; " + tools::Plural(report.problems.size(), "problem")));
}

} // namespace

// Takes the report as non-const because --json is stored straight into it during parsing.
Command AddPublishCommand(CLI::App& packer, tools::Report& report) {
    auto* command = packer.add_subcommand(
        "publish", "Write the content server tree: every app's files, packs with metadata and version file");
    auto source = AddSourceOptions(command, "Root of the content server tree (<out>/<platform>/<channel>/<version>/)");
    auto options = std::make_shared<PublishOptions>();
    command->add_flag("--force", options->force,
                      "Publish even what devices would refuse: a signed folder unsigned or under another key, a "
                      "module of a lower release");
    command->add_flag("-n,--dry-run", options->dryRun, "Report what would be published; write nothing");
    command->add_flag(std::string(tools::kJsonFlag), report.json, "Print the summary, or the error, as JSON");
    // ExistingFile is tested while parsing, so a wrong key path stops the command before content
    // is loaded.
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
                // The text goes to stdout directly rather than through the report, so quiet has to
                // be tested here. JSON is passed to Result whatever quiet says.
                if (report.json)
                    report.Result(DiffJson(*diff).dump(2));
                else if (!report.quiet)
                    std::fputs(FormatDiff(*diff).c_str(), stdout);
                // Finding differences is not a failure: the exit code is 0 for any diff that could
                // be computed.
                return 0;
            }};
}

Command AddVerifyCommand(CLI::App& packer, tools::Report& report) {
    auto* command = packer.add_subcommand(
        "verify", "Check a published tree: every listed file's digest, every pack's digest and size, the object "
                  "store, signatures and their releases and roles");
    struct Options {
        fs::path tree;
        std::string key, contentKey, moduleKey;
        bool json = false;
    };
    auto options = std::make_shared<Options>();
    command->add_option("tree", options->tree, "Root of the content server tree (as given to publish --out)")
        ->required()
        ->check(CLI::ExistingDirectory);
    command->add_option("--content-key", options->contentKey,
                        "The public key version files and pack metadata must be signed with (the players' "
                        "contentKey): a file (packer keygen --public) or the 64 hexadecimal digits");
    command->add_option("--module-key", options->moduleKey,
                        "The public key the game-logic module and metadata images must be signed with (the "
                        "players' moduleKey)");
    command->add_option("-k,--key", options->key, "One key for both, where content and code share it");
    command->add_flag(std::string(tools::kJsonFlag), report.json, "Print the report, or the error, as JSON");
    command->footer("Without a key, the signatures it would check are not checked.");
    return {command, [options, &report] {
                TreeKeys keys;
                // Pairs each option with the slot it fills, so both keys share the same fallback
                // and error handling. With --key A and --module-key B, content gets A and module
                // gets B.
                for (auto [text, key] :
                     {std::pair{&options->contentKey, &keys.content}, std::pair{&options->moduleKey, &keys.module}}) {
                    const std::string& given = text->empty() ? options->key : *text;
                    // The slot stays empty, which tells CheckTree and the output that no key was
                    // given for that kind.
                    if (given.empty())
                        continue;
                    *key = ReadPublicKey(given);
                    // A key that does not parse must stop here: its slot is empty just as for a
                    // missing option, and the signatures would quietly go unchecked.
                    if (!*key)
                        return report.Fail(given +
                                           " is not a public key (64 hexadecimal digits) nor a file holding one");
                }
                const TreeReport tree = CheckTree(options->tree, keys);
                if (report.json)
                    report.Result(VerifyJson(options->tree, keys, tree).dump(2));
                else
                    PrintVerify(report, options->tree, keys, tree);
                // A tree with problems gives a failing exit code that scripts can test; signatures
                // skipped for want of a key do not.
                return tree.problems.empty() ? 0 : kFailed;
            }};
}

Command AddPruneCommand(CLI::App& packer, const tools::Report& report) {
    auto* command = packer.add_subcommand(
        "prune", "Remove the stored objects no recent release lists: what only older releases of a tree's version "
                 "folders listed");
    struct Options {
        fs::path tree;
        // The 0 is a placeholder: --keep is required and its range starts at 1, so parsing does
        // not let it reach Prune.
        std::uint32_t keep = 0;
        bool dryRun = false;
    };
    auto options = std::make_shared<Options>();
    command->add_option("tree", options->tree, "Root of the content server tree (as given to publish --out)")
        ->required()
        ->check(CLI::ExistingDirectory);
    command
        ->add_option("--keep", options->keep,
                     "How many of each version folder's last releases keep their objects (1 or more): devices "
                     "still installing one of them are served what it lists")
        ->required()
        ->check(CLI::Range(1u, std::numeric_limits<std::uint32_t>::max()));
    command->add_flag("-n,--dry-run", options->dryRun, "Report what would be removed; remove nothing");
    return {command, [options, &report] {
                PruneResult result;
                // A file system error becomes a reported failure here. The counts are lost with
                // it, so the message does not say how much was already removed.
                try {
                    result = Prune(options->tree, options->keep, options->dryRun);
                } catch (const fs::filesystem_error& e) {
                    return report.Fail(e.what());
                }
                // A dry run prints counts from the same call, with just the verb changed.
                report.Say(fmt::format(
                    "packer: {} {} ({}) and {} of {}; {} kept", options->dryRun ? "would remove" : "removed",
                    tools::Plural(result.objectsRemoved, "object"), tools::Plural(result.bytesRemoved, "byte"),
                    tools::Plural(result.releasesRemoved, "release record"), options->tree.string(),
                    tools::Plural(result.objectsKept, "object")));
                return 0;
            }};
}

} // namespace packer
