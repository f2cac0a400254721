/*
 * Wraps CLI11 for the command-line programs and turns its exceptions into exit statuses. A program
 * runs its body through RunMain, adds the standard options there and calls Parse, going on only
 * when that returns no status. On an error, Parse works out which subcommand was reached and which
 * word was not understood, then prints one message.
 */
#include "tools/cli/CommandLine.h"

#include "engine/core/Log.h"
#include "engine/core/Version.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace tools {

void AddStandardOptions(CLI::App& app, std::string_view program) {
    app.name(std::string(program)); // the usage line's name, not the path the program was started by
    app.set_version_flag("--version", std::string(program) + " " + std::string(engine::kVersion));
    // The check lets only the four names through before the callback runs, which is what the plain
    // dereference of ParseLogLevel's result relies on.
    app.add_option_function<std::string>(
           "--log-level", [](const std::string& name) { engine::Log::SetLevel(*engine::ParseLogLevel(name)); },
           "what the log prints: error, warning, info or debug (default: $LOG_LEVEL, else info)")
        ->check(CLI::IsMember({"error", "warning", "info", "debug"}));
}

namespace {

// The first word no command knew, named: CLI11 checks required options and subcommands before it
// complains about words it did not know, and the unknown word is what the user needs to hear about.
std::optional<std::string> UnknownWord(const CLI::App& app) {
    // Follows the subcommands that were actually parsed, from the program downwards, and stops at
    // the first level with words left over.
    const CLI::App* command = &app;
    for (;;) {
        if (auto words = command->remaining(); !words.empty()) {
            const std::string& word = words.front();
            // A lone "-" counts as an argument, not as an option.
            if (word.size() > 1 && word[0] == '-')
                return "unknown option " + word;
            // Without an argument get_subcommands gives the parsed ones, with an empty filter the
            // declared ones. A word is thus a wrong subcommand only where one could be chosen and
            // none was.
            if (command->get_subcommands().empty() && !command->get_subcommands({}).empty())
                return "unknown subcommand " + word;
            return "unexpected argument " + word;
        }
        if (command->get_subcommands().empty())
            return std::nullopt;
        command = command->get_subcommands().front();
    }
}

} // namespace

std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help and --version by throwing, with exit code 0; exit prints their
        // text.
        if (e.get_exit_code() == 0)
            return app.exit(e);
        // The usage line of the subcommand the error is in.
        const CLI::App* command = &app;
        std::string name = app.get_name();
        // Extends the name along the way, so the usage line begins with "packer sign" rather than
        // "packer".
        while (!command->get_subcommands().empty()) {
            command = command->get_subcommands().front();
            name += " " + command->get_name();
        }
        const std::string message = UnknownWord(app).value_or(e.what());
        const std::string usage = CLI::Formatter().make_usage(command, name);
        // Searches the raw words, because a failed parse may not have set the command's own flag.
        const bool json = std::any_of(argv + 1, argv + argc, [](const char* word) { return word == kJsonFlag; });
        if (json)
            std::printf("%s\n", nlohmann::ordered_json{{"error", message}, {"status", kUsageError}, {"usage", usage}}
                                    .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                                    .c_str());
        else
            std::fprintf(stderr, "%s: %s\n%s", app.get_name().c_str(), message.c_str(), usage.c_str());
        return kUsageError;
    }
    return std::nullopt;
}

// Only appends an s, so `one` must form its plural that way; 0 gives "0 files".
std::string Plural(std::uintmax_t n, std::string_view one) {
    return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

// Being noexcept, it must catch everything: an exception that got out would end in std::terminate.
int RunMain(std::string_view program, int (*run)(int, char**), int argc, char** argv) noexcept {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(program.size()), program.data(), e.what());
    } catch (...) {
        std::fprintf(stderr, "%.*s: an unknown failure\n", static_cast<int>(program.size()), program.data());
    }
    return 1;
}

} // namespace tools
