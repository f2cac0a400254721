#pragma once
// The wall clock (UTC) and the monotonic clock, behind one interface so tests can move time by hand.
#include <atomic>
#include <cstdint>

namespace engine {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00:00 UTC.
    virtual int64_t UtcMillis() const = 0;
    // Seconds on a monotonic clock with an arbitrary origin.
    virtual double SteadySeconds() const = 0;
};

class SystemClock final : public Clock {
public:
    int64_t UtcMillis() const override;
    double SteadySeconds() const override;
};

// A clock that moves only when told. Thread-safe: workers may read it while a test moves it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(int64_t utcMillis = 1'700'000'000'000) : utcMicros_(utcMillis * 1000) {}
    int64_t UtcMillis() const override { return utcMicros_.load() / 1000; }
    double SteadySeconds() const override { return static_cast<double>(steadyMicros_.load()) / 1e6; }
    void SetUtcMillis(int64_t millis) { utcMicros_ = millis * 1000; }
    // Moves both clocks forward.
    void Advance(double seconds) {
        auto us = static_cast<int64_t>(seconds * 1e6);
        utcMicros_ += us;
        steadyMicros_ += us;
    }

private:
    std::atomic<int64_t> utcMicros_;
    std::atomic<int64_t> steadyMicros_{0};
};

} // namespace engine
