#include "tools/cli/CommandLine.h"

#include "engine/core/Log.h"
#include "engine/core/Version.h"

namespace tools {

void AddStandardOptions(CLI::App& app, std::string_view program) {
    app.name(std::string(program)); // the usage line's name, not the path the program was started by
    app.set_version_flag("--version", std::string(program) + " " + std::string(engine::kVersion));
    app.add_option_function<std::string>(
           "--log-level", [](const std::string& name) { engine::Log::SetLevel(*engine::ParseLogLevel(name)); },
           "what the log prints: error, warning, info or debug (default: $LOG_LEVEL, else info)")
        ->check(CLI::IsMember({"error", "warning", "info", "debug"}));
}

std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        if (e.get_exit_code() == 0)
            return status;
        // The usage line of the subcommand the error is in.
        const CLI::App* command = &app;
        std::string name = app.get_name();
        while (!command->get_subcommands().empty()) {
            command = command->get_subcommands().front();
            name += " " + command->get_name();
        }
        std::fputs(CLI::Formatter().make_usage(command, name).c_str(), stderr);
        return kUsageError;
    }
    return std::nullopt;
}

std::string Plural(std::uintmax_t n, std::string_view one) {
    return std::to_string(n) + " " + std::string(one) + (n == 1 ? "" : "s");
}

} // namespace tools
