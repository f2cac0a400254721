#include "tools/packer/ContentCommands.h"

#include "engine/io/Files.h"
#include "tools/cli/CommandLine.h"
#include "tools/packer/ContentSource.h"
#include "tools/packer/KeyFile.h"
#include "tools/packer/Publisher.h"
#include "tools/packer/ReleaseStore.h"
#include "tools/packer/TreeCheck.h"
#include "tools/packer/VersionDiff.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>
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
                                 {"release", a.release},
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
        std::printf("  %s %d: %s (%s), %s, %s, release %u", a.name.c_str(), a.version,
                    tools::Plural(a.files, "file").c_str(), tools::Plural(a.bytes, "byte").c_str(), packText.c_str(),
                    StateName(a.state), a.release);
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
    // Republishing a live folder is safe (devices installing the last release are served from the store); what
    // would make devices refuse the new release is not, unless asked for.
    const auto hazards =
        PublishHazards(*content, source.out, plan, key ? std::optional(engine::PublicKeyOf(*key)) : std::nullopt);
    std::string refused;
    for (const auto& hazard : hazards)
        refused += "\n  " + hazard;
    if (!refused.empty() && !options.force)
        return Fail("devices could not take this publish:" + refused + "\npass --force to publish it all the same");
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

// A key given as a file (packer keygen --public) or as its 64 hexadecimal digits.
std::optional<engine::PublicKey> ReadPublicKey(const std::string& given) {
    const std::string hex = engine::ReadFile(given).value_or(given);
    return engine::ParsePublicKey(hex.substr(0, hex.find_last_not_of(" \t\r\n") + 1));
}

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

void PrintVerify(const fs::path& tree, const TreeKeys& keys, const TreeReport& report) {
    for (const auto& problem : report.problems)
        std::printf("  %s %s\n", problem.file.c_str(), problem.what.c_str());
    std::string signatures;
    if (keys.content || keys.module)
        signatures = tools::Plural(report.signatures, "signature") + " verified";
    if (!keys.content)
        signatures += std::string(signatures.empty() ? "" : ", ") + "content signatures not checked (no --content-key)";
    if (!keys.module)
        signatures += std::string(signatures.empty() ? "" : ", ") + "code signatures not checked (no --module-key)";
    std::printf("packer: %s: %s, %s listed, %s, %s, %s%s\n", tree.string().c_str(),
                tools::Plural(report.versionFiles, "version file").c_str(), tools::Plural(report.files, "file").c_str(),
                tools::Plural(report.packs, "pack").c_str(), tools::Plural(report.objects, "stored object").c_str(),
                signatures.c_str(),
                report.problems.empty() ? "; sound"
                                        : ("; " + tools::Plural(report.problems.size(), "problem")).c_str());
}

} // namespace

Command AddPublishCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "publish", "Write the content server tree: every app's files, packs with metadata and version file");
    auto source = AddSourceOptions(command, "Root of the content server tree (<out>/<platform>/<channel>/<version>/)");
    auto options = std::make_shared<PublishOptions>();
    command->add_flag("--force", options->force,
                      "Publish even what devices would refuse: a signed folder unsigned or under another key, a "
                      "module of a lower release");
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
    command->add_flag("--json", options->json, "Print the report as JSON");
    command->footer("Without a key, the signatures it would check are not checked.");
    return {command, [options] {
                TreeKeys keys;
                for (auto [text, key] :
                     {std::pair{&options->contentKey, &keys.content}, std::pair{&options->moduleKey, &keys.module}}) {
                    const std::string& given = text->empty() ? options->key : *text;
                    if (given.empty())
                        continue;
                    *key = ReadPublicKey(given);
                    if (!*key)
                        return Fail(given + " is not a public key (64 hexadecimal digits) nor a file holding one");
                }
                const TreeReport report = CheckTree(options->tree, keys);
                if (options->json)
                    std::printf("%s\n", VerifyJson(options->tree, keys, report).dump(2).c_str());
                else
                    PrintVerify(options->tree, keys, report);
                return report.problems.empty() ? 0 : kFailed;
            }};
}

Command AddPruneCommand(CLI::App& packer) {
    auto* command = packer.add_subcommand(
        "prune", "Remove the stored objects no recent release lists: what only older releases of a tree's version "
                 "folders listed");
    struct Options {
        fs::path tree;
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
    return {command, [options] {
                PruneResult result;
                try {
                    result = Prune(options->tree, options->keep, options->dryRun);
                } catch (const fs::filesystem_error& e) {
                    return Fail(e.what());
                }
                std::printf("packer: %s %s (%s) and %s of %s; %s kept\n", options->dryRun ? "would remove" : "removed",
                            tools::Plural(result.objectsRemoved, "object").c_str(),
                            tools::Plural(result.bytesRemoved, "byte").c_str(),
                            tools::Plural(result.releasesRemoved, "release record").c_str(),
                            options->tree.string().c_str(), tools::Plural(result.objectsKept, "object").c_str());
                return 0;
            }};
}

} // namespace packer
