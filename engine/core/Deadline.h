#pragma once
// A one-shot deadline on the engine clock (Engine::GetClock(), steady seconds), checked once per frame at
// the start of the frame, so its expiry runs on the main thread and may touch scene objects. Tests move a
// manual clock to make it expire; the player's clock is real time.
//
//   engine::Deadline budget;                    // a member of the component it serves
//   budget.Start(30, [this] { TimeUp(); });    // once, in the first frame 30 s or more from now
//   budget.Stop();                              // from here on it never fires
//
// Destroying the deadline stops it. Main thread only.
#include "engine/core/Event.h"

#include <cstdint>
#include <functional>

namespace engine {

class Deadline {
public:
    Deadline() = default;
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // Starts or restarts the deadline: onExpired runs once, in the first later frame at which the clock has
    // moved at least `seconds` past now.
    void Start(double seconds, std::function<void()> onExpired);
    void Stop();
    // Started, neither stopped nor expired.
    bool Pending() const { return static_cast<bool>(tick_); }
    // Seconds left on the clock; 0 once due or when not pending.
    double Remaining() const;

private:
    void Check();

    double due_ = 0;
    std::int64_t frame_ = 0; // nothing expires in the frame that started it
    std::function<void()> onExpired_;
    Subscription tick_; // last: goes first, so no check runs on a half-destroyed deadline
};

} // namespace engine
