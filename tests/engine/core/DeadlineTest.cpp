/*
 * Drives deadlines by moving the engine clock by hand and running frames separately, which shows
 * that both are needed: the clock makes a deadline due, a frame runs its expiry. The counters are
 * declared before the deadlines that capture them, so they outlive the callbacks.
 */
#include "engine/core/Deadline.h"

#include "tests/common/EngineFixture.h"

#include <memory>

using engine::Deadline;
using testing_support::EngineTest;

namespace {

class DeadlineTest : public EngineTest {};

TEST_F(DeadlineTest, ExpiresOnceInTheFirstFrameAtItsTimeOnTheEngineClock) {
    int fired = 0;
    Deadline deadline;
    deadline.Start(2, [&] { ++fired; });
    eng().RunFrames(300); // frames alone move no engine clock
    EXPECT_EQ(fired, 0);
    clock().Advance(1.5);
    eng().RunFrame();
    EXPECT_EQ(fired, 0);
    // Started at 2 seconds with 1.5 gone, so 0.5 is left; the next advance reaches the due time
    // exactly, and that already counts as due.
    EXPECT_NEAR(deadline.Remaining(), 0.5, 1e-6);
    clock().Advance(0.5);
    EXPECT_EQ(fired, 0); // due, but only a frame runs it
    eng().RunFrame();
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(deadline.Pending());
    clock().Advance(10);
    eng().RunFrames(2);
    EXPECT_EQ(fired, 1);
}

TEST_F(DeadlineTest, NeverExpiresInTheFrameThatStartedIt) {
    int fired = 0;
    Deadline deadline;
    eng().RunFrame();
    // A delay of 0 is due at once, yet Start must not call the expiry itself: the caller gets
    // control back with the deadline still pending.
    deadline.Start(0, [&] { ++fired; });
    EXPECT_TRUE(deadline.Pending());
    EXPECT_EQ(fired, 0);
    eng().RunFrame();
    EXPECT_EQ(fired, 1);
}

TEST_F(DeadlineTest, AStoppedOrDestroyedDeadlineNeverExpires) {
    int fired = 0;
    Deadline stopped;
    stopped.Start(1, [&] { ++fired; });
    stopped.Stop();
    EXPECT_FALSE(stopped.Pending());
    // A deadline that isn't pending reports 0 instead of the second it had left.
    EXPECT_EQ(stopped.Remaining(), 0);
    {
        Deadline destroyed;
        destroyed.Start(1, [&] { ++fired; });
    }
    clock().Advance(2);
    eng().RunFrames(2);
    EXPECT_EQ(fired, 0);
}

TEST_F(DeadlineTest, TheExpiryMayRestartOrDestroyItsDeadline) {
    int fired = 0;
    Deadline again;
    // The restart counts from the current time, so it is due at 2 seconds. It must wait for a
    // later frame, or fired would reach 12 in the first one.
    again.Start(1, [&] {
        ++fired;
        again.Start(1, [&] { fired += 10; });
    });
    auto owned = std::make_unique<Deadline>();
    // Here the Deadline is gone before its own expiry returns, so nothing may touch its members
    // after the call.
    owned->Start(1, [&] {
        ++fired;
        owned.reset();
    });
    clock().Advance(1);
    eng().RunFrame();
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(owned);
    EXPECT_TRUE(again.Pending());
    clock().Advance(1);
    eng().RunFrame();
    EXPECT_EQ(fired, 12);
}

} // namespace
