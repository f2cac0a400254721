#include "runtime/launch/OneShotTimer.h"

#include "tests/common/EngineFixture.h"
#include "tests/common/RealTimeWait.h"

using resident::OneShotTimer;
using testing_support::EngineTest;
using testing_support::RunUntilReal;
using namespace std::chrono_literals;

namespace {

class OneShotTimerTest : public EngineTest {};

TEST_F(OneShotTimerTest, FiresOnceOnTheMainThread) {
    int fired = 0;
    bool onMain = false;
    OneShotTimer timer(20ms);
    timer.Start([&] {
        ++fired;
        onMain = eng().IsMainThread();
    });
    EXPECT_TRUE(timer.enabled());
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return fired > 0; }));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(timer.enabled());
    // It does not repeat.
    RunUntilReal(
        eng(), [&] { return fired > 1; }, 0.2);
    EXPECT_EQ(fired, 1);
}

TEST_F(OneShotTimerTest, AStoppedOrDestroyedTimerNeverFires) {
    int fired = 0;
    OneShotTimer stoppedEarly(100ms);
    stoppedEarly.Start([&] { ++fired; });
    stoppedEarly.Stop();
    EXPECT_FALSE(stoppedEarly.enabled());
    // With no interval the expiry may already be on its way to the main thread when Stop comes: it is dropped
    // there. Many rounds give both orders their chance.
    for (int i = 0; i < 50; ++i) {
        OneShotTimer immediate(0ms);
        immediate.Start([&] { ++fired; });
        if (i % 2)
            immediate.Stop(); // the others are destroyed unstopped
    }
    RunUntilReal(
        eng(), [&] { return fired > 0; }, 0.3);
    EXPECT_EQ(fired, 0);
}

TEST_F(OneShotTimerTest, StoppingInsideItsOwnExpiryIsSafe) {
    OneShotTimer timer(1ms);
    int fired = 0;
    timer.Start([&] {
        ++fired;
        timer.Stop();
    });
    ASSERT_TRUE(RunUntilReal(eng(), [&] { return fired > 0; }));
    EXPECT_EQ(fired, 1);
}

} // namespace
