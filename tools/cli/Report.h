#pragma once
// How a program's commands speak to their user, the same way in every command: lines for people on standard
// output (none under -q), a JSON document in their place when the command was given --json, and failures as
// "<program>: <message>" on standard error or, under --json, as {"error": "<message>"} on standard output,
// where the caller's JSON reader is.
//
//   tools::Report report{"packer"};
//   app.add_flag("-q,--quiet", report.quiet, "...");
//   command->add_flag("--json", report.json, "...");
//   if (!text) return report.Fail("cannot read " + path);
//   report.Say("packer: wrote " + tools::Plural(n, "bundle"));
#include <string>
#include <string_view>

namespace tools {

inline constexpr int kFailed = 1;

struct Report {
    std::string program;
    bool quiet = false; // -q: no lines for people; results and failures still go out
    bool json = false;  // --json: documents, and failures as JSON

    // One line (the newline is added) for people, unless quiet or under --json.
    void Say(std::string_view line) const;
    // What the command was run for (a JSON document under --json, a key), even under -q.
    void Result(std::string_view text) const;
    // Whether a progress bar may be drawn: not under -q, nor over a JSON document.
    bool ShowsProgress() const { return !quiet && !json; }
    // Says why the command failed and gives its exit status.
    int Fail(std::string_view message, int status = kFailed) const;
};

} // namespace tools
