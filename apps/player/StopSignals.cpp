#include "apps/player/StopSignals.h"

namespace player {
namespace {

// A signal handler may only store to such a variable.
volatile std::sig_atomic_t stopSignal = 0;

void Remember(int signal) {
    stopSignal = signal;
}

} // namespace

StopSignals::StopSignals() {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = Remember;
    sigemptyset(&action.sa_mask);
    // A second signal while stopping still ends the process, for a shutdown that hangs.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, &previousInt_);
    sigaction(SIGTERM, &action, &previousTerm_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInt_, nullptr);
    sigaction(SIGTERM, &previousTerm_, nullptr);
}

int StopSignals::received() const {
    return stopSignal;
}

} // namespace player
