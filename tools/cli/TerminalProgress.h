#pragma once
// A one-line progress bar at the bottom of a terminal, shared by the command-line programs. It draws only
// when standard output is a terminal; a log file or a pipe gets the programs' result lines alone. While it
// is drawn, the log's echo is off and each log line goes to standard error above the bar (LOG_QUIET, which
// silences the echo, silences these lines too).
//
//   tools::TerminalProgress bar;
//   bar.Show(0.4, "mainapp/comm.bndl");   // redraws when the percentage or the label changes
#include "engine/core/Event.h"

#include <string>
#include <string_view>

namespace tools {

class TerminalProgress {
public:
    // shown false: no bar even on a terminal (a program told to be quiet).
    explicit TerminalProgress(bool shown = true);
    // Ends the bar's line and gives the log its echo back.
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // fill from 0 to 1; the label follows the bar, cut to a fixed width.
    void Show(double fill, std::string_view label = {});

private:
    void Draw() const;
    void Clear() const;

    bool terminal_;
    bool echo_ = true;
    int percent_ = -1; // nothing drawn yet
    std::string label_;
    engine::Subscription log_;
};

} // namespace tools
