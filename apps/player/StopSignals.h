#pragma once
// SIGINT and SIGTERM ask the headless player to stop rather than end it on the spot: the run ends after the
// frame, and the player shuts down as after any run (the screenshot written, the preferences saved, the
// store closed). One instance at a time; the previous handlers come back when it goes.
//
//   player::StopSignals stop;
//   eng.RunRealTime([&] { return done || stop.received() != 0; }, limit);
#include <csignal>

namespace player {

class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked to stop, 0 while none has.
    int received() const;

private:
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
};

} // namespace player
