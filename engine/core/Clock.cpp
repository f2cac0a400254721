/*
 * Reads the two standard clocks for SystemClock: wall time cut to whole milliseconds, and
 * monotonic time as fractional seconds.
 */
#include "engine/core/Clock.h"

#include <chrono>

namespace engine {

int64_t SystemClock::UtcMillis() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::SteadySeconds() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace engine
