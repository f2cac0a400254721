#include "engine/core/SceneObject.h"
#include "tests/common/EngineFixture.h"

#include <array>

using namespace engine;
using testing_support::EngineTest;

namespace {

class Host : public Behaviour {};

class RoutineTest : public EngineTest {
protected:
    Host* host = SceneObject::Create("Host")->AddComponent<Host>();
    int live = 0; // frames alive; outlives the engine's teardown
};

TEST_F(RoutineTest, RunsSynchronouslyUpToTheFirstWait) {
    int step = 0;
    // The lambda captures nothing and gets its state as parameters. Parameters are kept in the
    // coroutine frame, while captures would stay in the temporary closure, which is gone by the
    // time the routine resumes.
    host->StartRoutine([](int& s) -> Routine {
        s = 1;
        co_await NextFrame{};
        s = 2;
    }(step));
    EXPECT_EQ(step, 1);
    eng().RunFrame();
    EXPECT_EQ(step, 2);
    EXPECT_EQ(host->RoutineCount(), 0u);
}

TEST_F(RoutineTest, WaitsForGameSecondsScaledAndRealSecondsUnscaled) {
    // Starting at -1 makes a routine that fails to resume miss both expected times.
    double resumedGame = -1, resumedReal = -1;
    // At half speed one game second takes 1.0 / 0.5 = 2 unscaled seconds, while the real-time wait
    // still ends after 1. Both routines note unscaledTime, so the two results can be compared on
    // the same clock.
    eng().GetTime().timeScale = 0.5f;
    host->StartRoutine([](Engine& e, double& at) -> Routine {
        co_await WaitForSeconds{1.0};
        at = e.GetTime().unscaledTime;
    }(eng(), resumedGame));
    host->StartRoutine([](Engine& e, double& at) -> Routine {
        co_await WaitForRealSeconds{1.0};
        at = e.GetTime().unscaledTime;
    }(eng(), resumedReal));
    eng().RunFrames(150);
    // A wait can end only on a frame, so the resume time is allowed to be slightly off the exact
    // second.
    EXPECT_NEAR(resumedGame, 2.0, 1.0 / 30);
    EXPECT_NEAR(resumedReal, 1.0, 1.0 / 30);
}

TEST_F(RoutineTest, GameTimeWaitNeverEndsAtTimeScaleZero) {
    bool done = false;
    eng().GetTime().timeScale = 0;
    host->StartRoutine([](bool& d) -> Routine {
        co_await WaitForSeconds{0.1};
        d = true;
    }(done));
    eng().RunFrames(100);
    EXPECT_FALSE(done);
}

TEST_F(RoutineTest, PredicatesAndInstructionsArePolledOncePerFrame) {
    struct Gate : YieldInstruction {
        // Counting inside IsWaiting exposes both a skipped poll and a second poll in the same
        // frame.
        int polls = 0;
        bool open = false;
        bool IsWaiting() override {
            ++polls;
            return !open;
        }
    };
    Gate gate;
    int predicatePolls = 0;
    bool afterGate = false, afterPredicate = false;
    host->StartRoutine([](Gate& g, bool& d) -> Routine {
        // The gate is awaited as a named object, so the test can open it and read its count while
        // the routine waits.
        co_await g;
        d = true;
    }(gate, afterGate));
    host->StartRoutine([](int& polls, bool& d) -> Routine {
        co_await WaitUntil{[&polls] { return ++polls >= 3; }};
        d = true;
    }(predicatePolls, afterPredicate));
    eng().RunFrames(2);
    // Two frames give two polls, so neither StartRoutine nor the co_await itself adds one.
    EXPECT_EQ(gate.polls, 2);
    EXPECT_EQ(predicatePolls, 2);
    EXPECT_FALSE(afterPredicate);
    // The third poll makes ++polls >= 3 true, and the routine goes on in that same frame.
    eng().RunFrame();
    EXPECT_TRUE(afterPredicate);
    gate.open = true;
    eng().RunFrame();
    EXPECT_TRUE(afterGate);
    // Frames 1 to 3 found the gate closed; the fourth poll finds it open and is the last.
    EXPECT_EQ(gate.polls, 4);
}

TEST_F(RoutineTest, AwaitingAChildResumesTheParentWhenItEnds) {
    std::vector<std::string> j;
    auto child = [](std::vector<std::string>& out) -> Routine {
        out.push_back("child start");
        co_await NextFrame{};
        out.push_back("child end");
    };
    // The child's closure is passed by value, which keeps a copy in the parent's frame for both
    // calls.
    host->StartRoutine([](std::vector<std::string>& out, auto makeChild) -> Routine {
        out.push_back("parent start");
        co_await makeChild(out);
        out.push_back("parent end");
        co_await makeChild(out); // a second child, to check the chain can be reused
        out.push_back("parent done");
    }(j, child));
    EXPECT_EQ(j, (std::vector<std::string>{"parent start", "child start"}));
    eng().RunFrame();
    // One frame did four things: the first child ended, the parent resumed, it logged "parent
    // end", and the second child ran to its own wait. The last entry is therefore "child start"
    // again.
    EXPECT_EQ(j.back(), "child start");
    eng().RunFrame();
    EXPECT_EQ(j.back(), "parent done");
}

TEST_F(RoutineTest, AFailureInAChildReachesTheParent) {
    std::string caught;
    host->StartRoutine([](std::string& c) -> Routine {
        try {
            // The throw happens on a later frame, after StartRoutine has returned. It still
            // surfaces at this co_await, so an ordinary try block around the await is enough to
            // handle it.
            co_await []() -> Routine {
                co_await NextFrame{};
                throw std::runtime_error("child failed");
            }();
        } catch (const std::exception& e) {
            c = e.what();
        }
    }(caught));
    eng().RunFrame();
    EXPECT_EQ(caught, "child failed");
}

// Counts live frames: each routine holds a guard whose destructor runs when its frame is destroyed.
struct Alive {
    // Has to point to a live int, since both the constructor and the destructor write through it.
    int* count;
    explicit Alive(int* c) : count(c) { ++*count; }
    ~Alive() { --*count; }
};

// Has no end of its own: its guard is released only when something destroys the frame, which makes
// it a probe for stopping.
Routine Leaf(int* live) {
    Alive a(live);
    for (;;)
        co_await NextFrame{};
}
// Waits on Leaf, which does not end, so this frame too goes away only by being stopped.
Routine Middle(int* live) {
    Alive a(live);
    co_await Leaf(live);
}
// Outermost of a chain of three frames; starting it raises the counter by 3 at once.
Routine Top(int* live) {
    Alive a(live);
    co_await Middle(live);
}

TEST_F(RoutineTest, StoppingARoutineStopsEveryRoutineItAwaits) {
    auto handle = host->StartRoutine(Top(&live));
    eng().RunFrames(3);
    // Top, Middle and Leaf each hold one guard. Stopping the outer handle has to unwind all three
    // before StopRoutine returns, as the count is read with no frame in between.
    EXPECT_EQ(live, 3);
    EXPECT_TRUE(handle.Running());
    host->StopRoutine(handle);
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(handle.Running());
    eng().RunFrames(2); // the scheduler must not touch the stopped frames
}

TEST_F(RoutineTest, NoRoutineOutlivesItsOwner) {
    host->StartRoutine(Top(&live));
    host->StartRoutine(Leaf(&live));
    // Three frames from the Top chain and one from the lone Leaf.
    EXPECT_EQ(live, 4);

    host->gameObject().SetActive(false); // deactivation stops them
    EXPECT_EQ(live, 0);
    // Needed before the next start, because an inactive object refuses routines.
    host->gameObject().SetActive(true);

    host->StartRoutine(Top(&live));
    Object::Destroy(&host->gameObject());
    // The count is read after a frame, unlike the deactivation above, which takes effect within
    // the call.
    eng().RunFrame();
    EXPECT_EQ(live, 0);
}

TEST_F(RoutineTest, DisablingTheBehaviourKeepsItsRoutines) {
    host->StartRoutine(Leaf(&live));
    // Only the behaviour is switched off here; its object stays active, and the routine's frame
    // survives.
    host->SetEnabled(false);
    eng().RunFrame();
    EXPECT_EQ(live, 1);
}

TEST_F(RoutineTest, ARoutineMayStopItselfWhileRunning) {
    int after = 0;
    host->StartRoutine([](Host* h, int& count) -> Routine {
        co_await NextFrame{};
        // Called from inside the routine it stops, so the frame being executed is among those to
        // end. The wait that follows is not resumed, and count stays 0 through the remaining
        // frames.
        h->StopAllRoutines();
        co_await NextFrame{};
        ++count;
    }(host, after));
    eng().RunFrames(3);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(host->RoutineCount(), 0u);
}

// Resumed from a next-frame wait, a routine is marked by the pass alone: one it starts may stop it, and it runs
// on to its next wait before its frames go.
TEST_F(RoutineTest, ARoutineMayBeStoppedByOneItStarts) {
    int after = 0;
    int liveWhenStopped = 0;
    host->StartRoutine([](Host* h, int* l, int& a, int& seen) -> Routine {
        Alive guard(l);
        co_await NextFrame{};
        h->StartRoutine([](Host* owner) -> Routine {
            owner->StopAllRoutines();
            co_return;
        }(h));
        seen = *l; // this frame is still whole
        ++a;
        co_await NextFrame{};
        ++a;
    }(host, &live, after, liveWhenStopped));
    eng().RunFrame();
    EXPECT_EQ(liveWhenStopped, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(live, 0);
    EXPECT_EQ(host->RoutineCount(), 0u);
    eng().RunFrames(2);
    EXPECT_EQ(after, 1);
}

// An awaiter that records no wait leaves the routine to the next pass, and a stop while it is so suspended
// releases its frames at once.
TEST_F(RoutineTest, AnUnknownAwaiterResumesInTheNextPass) {
    std::vector<int64_t> frames;
    auto handle = host->StartRoutine([](Engine& e, int* l, std::vector<int64_t>& f) -> Routine {
        Alive guard(l);
        co_await WaitForSeconds{0};
        f.push_back(e.GetTime().frameCount);
        for (;;) {
            co_await std::suspend_always{};
            f.push_back(e.GetTime().frameCount);
        }
    }(eng(), &live, frames));
    eng().RunFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[1], frames[0] + 1);
    EXPECT_EQ(frames[2], frames[1] + 1);
    host->StopRoutine(handle);
    EXPECT_EQ(live, 0);
    eng().RunFrame();
    EXPECT_EQ(frames.size(), 3u);
}

TEST_F(RoutineTest, EndOfFrameResumesInTheSameFrameWhenAwaitedBeforeIt) {
    std::vector<int64_t> frames;
    host->StartRoutine([](Engine& e, std::vector<int64_t>& f) -> Routine {
        co_await EndOfFrame{};
        f.push_back(e.GetTime().frameCount);
        co_await EndOfFrame{}; // awaited inside the end-of-frame pass: next frame's
        f.push_back(e.GetTime().frameCount);
    }(eng(), frames));
    eng().RunFrames(3);
    // The first wait was set up before any frame ran and ends in frame 1; the second, begun during
    // that pass, ends in frame 2.
    EXPECT_EQ(frames, (std::vector<int64_t>{1, 2}));
}

TEST_F(RoutineTest, StartingOnAnInactiveObjectIsRefused) {
    host->gameObject().SetActive(false);
    // Leaf's first statement would write through the pointer, so this also shows that creating a
    // routine runs none of its body.
    auto h = host->StartRoutine(Leaf(nullptr)); // never started, so the null counter is never touched
    EXPECT_FALSE(h.Running());
    EXPECT_TRUE(log_.Contains("is inactive"));
}

} // namespace

namespace {

TEST_F(RoutineTest, ManyRoutinesKeepRunningAsOthersEnd) {
    int resumed = 0;
    // Odd i gives a routine of one wait and even i one of three, 50 of each. Many therefore end in
    // the same pass that has to go on resuming the rest.
    for (int i = 0; i < 100; ++i)
        host->StartRoutine([](int& n, int frames) -> Routine {
            for (int f = 0; f < frames; ++f) {
                co_await NextFrame{};
                ++n;
            }
        }(resumed, i % 2 ? 1 : 3));
    eng().RunFrame();
    EXPECT_EQ(resumed, 100);
    eng().RunFrame();
    EXPECT_EQ(resumed, 150); // the 50 short ones ended, the 50 long ones went on
    eng().RunFrames(3);
    // 50 * 1 + 50 * 3 = 200; a routine skipped or resumed twice in a pass would change the sum.
    EXPECT_EQ(resumed, 200);
    EXPECT_EQ(host->RoutineCount(), 0u);
}

} // namespace

namespace {

TEST_F(RoutineTest, WaitWhileAsksANamedConditionOwningAValue) {
    auto counter = std::make_shared<int>(0);
    int seen = -1;
    host->StartRoutine([](std::shared_ptr<int> c, int& out) -> Routine {
        auto busy = [c] { return *c < 3; }; // named: see the note on WaitUntil
        co_await WaitWhile{busy};
        out = *c;
    }(counter, seen));
    // The counter rises before each frame, so polls see 1, 2 and 3, and the third ends the wait.
    // The bound of 5 keeps a broken wait from looping for ever.
    for (int i = 0; i < 5 && seen < 0; ++i) {
        ++*counter;
        eng().RunFrame();
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(counter.use_count(), 1); // the frame, and the copy of the condition in it, are gone
}

} // namespace

namespace {

TEST_F(RoutineTest, StoppingOneOfManyLeavesTheOthersRunning) {
    std::vector<RoutineHandle> handles;
    for (int i = 0; i < 5; ++i)
        handles.push_back(host->StartRoutine(Leaf(&live)));
    // Removes one from the middle and one from the end, so the remaining handles must still refer
    // to their own routines.
    host->StopRoutine(handles[1]);
    host->StopRoutine(handles[4]);
    host->StopRoutine(handles[4]); // twice does nothing
    eng().RunFrame();
    EXPECT_EQ(live, 3);
    EXPECT_EQ(host->RoutineCount(), 3u);
    for (int i : {0, 2, 3})
        EXPECT_TRUE(handles[i].Running()) << i;
    EXPECT_FALSE(handles[1].Running());

    // A handle stops only through the behaviour that started it.
    auto* other = SceneObject::Create("Other")->AddComponent<Host>();
    other->StopRoutine(handles[0]);
    EXPECT_TRUE(handles[0].Running());
}

TEST_F(RoutineTest, ARoutineMayDestroyItsOwnObjectWhileRunning) {
    bool after = false;
    auto handle = host->StartRoutine([](Host* h, int* l, bool& a) -> Routine {
        Alive guard(l);
        co_await NextFrame{};
        // Host and object are gone after this call, so the test must not use host again; it reads
        // only the handle and its own locals. The running frame is kept until its next wait, which
        // is why the following line still executes.
        Object::DestroyImmediate(&h->gameObject()); // the scope goes while this frame runs
        a = true;
        co_await NextFrame{};
        a = false;
    }(host, &live, after));
    eng().RunFrame();
    EXPECT_TRUE(after);
    // Reaching the second wait released the frame, and with it the guard.
    EXPECT_EQ(live, 0);
    EXPECT_FALSE(handle.Running());
    eng().RunFrames(2);
    EXPECT_TRUE(after);
}

} // namespace

namespace {

// Frames live in the running engine's pool, each with its started routine's state in front of it: a frame
// made without an engine, one too large for the pool's free lists, and one kept past its engine.
TEST(RoutineFramesTest, OutliveTheirEngineAndWorkWithout) {
    int live = 0;
    Routine before = Leaf(&live); // no engine runs: from the general heap
    Routine made;
    {
        EngineSettings settings;
        settings.virtualTime = true;
        Engine e(std::move(settings));
        auto* host = SceneObject::Create("Host")->AddComponent<Host>();
        host->StartRoutine(std::move(before));
        host->StartRoutine([](int* l) -> Routine {
            Alive a(l);
            std::array<char, 8192> scratch{};
            co_await NextFrame{};
            ++scratch[0];
        }(&live));
        made = Leaf(&live); // never started
        EXPECT_EQ(live, 2);
        e.RunFrame();
        EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
    // Released into a pool whose engine has gone; under ASan a bad free or a pool left behind shows.
    made = Routine();
}

TEST_F(RoutineTest, NextFrameWaitsEndAcrossTheFrameCounterWrap) {
    // Waits compare frames modulo 2^32: the frame after 2^32 - 1 is a later one.
    eng().GetTime().frameCount = (std::int64_t{1} << 32) - 1;
    std::vector<std::int64_t> resumed;
    host->StartRoutine([](Engine& e, std::vector<std::int64_t>& at) -> Routine {
        for (int i = 0; i < 2; ++i) {
            co_await NextFrame{};
            at.push_back(e.GetTime().frameCount);
        }
    }(eng(), resumed));
    eng().RunFrames(2);
    EXPECT_EQ(resumed, (std::vector<std::int64_t>{std::int64_t{1} << 32, (std::int64_t{1} << 32) + 1}));
}

} // namespace
