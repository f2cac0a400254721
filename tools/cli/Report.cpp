/*
 * Sends a command's output to the right stream in the right form, as the quiet and json flags ask.
 */
#include "tools/cli/Report.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace tools {

void Report::Say(std::string_view line) const {
    if (!quiet && !json)
        std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
}

void Report::Result(std::string_view text) const {
    // The precision is needed because a string_view need not end in a null character.
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
}

int Report::Fail(std::string_view message, int status) const {
    if (json) {
        // Messages quote file names, which need not be UTF-8: replaced rather than refused.
        Result(nlohmann::ordered_json{{"error", message}, {"status", status}}.dump(
            2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } else {
        std::fprintf(stderr, "%s: %.*s\n", program.c_str(), static_cast<int>(message.size()), message.data());
    }
    // Handed back so that a command can report and return in one statement.
    return status;
}

} // namespace tools
