#pragma once
// A one-line progress bar at the bottom of a terminal, with the log's lines printed above it: while it
// exists the log's own echo is off and each line goes to standard error after the bar's line is cleared
// (LOG_QUIET, which silences the echo, silences these lines too).
//
//   player::TerminalProgress bar;
//   bar.Show(0.4f);   // redraws when the whole percentage changes
#include "engine/core/Event.h"

namespace player {

class TerminalProgress {
public:
    TerminalProgress();
    // Ends the bar's line and gives the log its echo back.
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // fill from 0 to 1.
    void Show(float fill);

private:
    void Draw() const;
    void Clear() const;

    bool echo_;
    int percent_ = 0;
    engine::Subscription log_;
};

} // namespace player
