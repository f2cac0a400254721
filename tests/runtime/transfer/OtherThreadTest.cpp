/*
 * Covers both directions of OtherThread: QueueOnMainThread hands an action to a dispatcher object
 * that runs it during a frame, and RunAsync runs an action on a worker, at most eight at a time.
 * The queue tests record into one vector and step frames to check when and in what order actions
 * ran. The worker test steps no frames and coordinates through a latch and atomics instead. Tests
 * that count frames call Initialize and run one frame first, so that the dispatcher's start
 * doesn't shift the count.
 */
#include "runtime/transfer/OtherThread.h"

#include "engine/core/SceneObject.h"
#include "tests/common/EngineFixture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using resident::OtherThread;
using testing_support::EngineTest;

namespace {

class OtherThreadTest : public EngineTest {
protected:
    std::vector<std::string> ran; // outlives the engine's teardown
    // May be called from a worker too: the text is copied into the action, and the vector is
    // touched only when the action runs on the main thread, so it needs no lock.
    void Note(std::string s) {
        OtherThread::QueueOnMainThread([this, s] { ran.push_back(s); });
    }
};

// A latch the test opens to let blocked worker actions finish.
struct Latch {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // The predicate covers spurious wake-ups as well as a wait that begins after Open, which
    // returns at once. The latch doesn't close again.
    void Wait() {
        std::unique_lock l(m);
        cv.wait(l, [this] { return open; });
    }
    void Open() {
        {
            // Setting the flag under the mutex keeps a waiter from missing the notification
            // between its check of the flag and going to sleep.
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
};

// Waits in real time for up to 10 seconds without stepping frames, so it suits conditions that
// workers fulfil and not queued main-thread actions. The last call to done() decides, so a
// condition met right at the deadline still counts.
bool WaitFor(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return done();
}

TEST_F(OtherThreadTest, WorkerQueuedActionRunsOnTheMainThreadAtTheNextStep) {
    // This test doesn't call Initialize; after asking for the current dispatcher its object must
    // be found in the scene.
    ASSERT_NE(OtherThread::currentThread(), nullptr);
    EXPECT_NE(engine::SceneObject::Find("OtherThread"), nullptr);
    bool onMain = false;
    std::thread([&] { OtherThread::QueueOnMainThread([&] { onMain = eng().IsMainThread(); }); }).join();
    // The worker has been joined, so its action is queued by now; it must not have run on the
    // worker itself.
    EXPECT_FALSE(onMain);
    eng().RunUntil([&] { return onMain; }, 3);
    EXPECT_TRUE(onMain);
}

TEST_F(OtherThreadTest, QueueOrderAndActionsQueuedByActionsRunNextFrame) {
    OtherThread::Initialize();
    eng().RunFrame(); // the dispatcher has started
    Note("a");
    OtherThread::QueueOnMainThread([this] {
        ran.push_back("b");
        Note("c");
    });
    eng().RunFrame();
    // "c" was queued while the pass was running and has to wait a frame, so an action that queues
    // itself again can't trap the frame.
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    eng().RunFrame();
    EXPECT_EQ(ran.back(), "c");
}

TEST_F(OtherThreadTest, DelayedActionsBecomeDueInGameTimeAndRunInQueueOrder) {
    OtherThread::Initialize();
    eng().RunFrame();
    OtherThread::QueueOnMainThread([this] { ran.push_back("2s"); }, 2.0f);
    OtherThread::QueueOnMainThread([this] { ran.push_back("1s"); }, 1.0f);
    OtherThread::QueueOnMainThread([this] { ran.push_back("negative"); }, -1.0f);
    Note("next");
    eng().RunFrame();
    // A negative delay is due at once but still counts as delayed, so "negative" runs after "next"
    // although it was queued before it.
    EXPECT_EQ(ran, (std::vector<std::string>{"next", "negative"}));
    // At 60 frames a second this makes 62 frames since queueing, about 1.03 s: past the first
    // delay and short of the second. The 60 after it reach about 2.03 s.
    eng().RunFrames(61);
    EXPECT_EQ(ran.back(), "1s");
    eng().RunFrames(60);
    EXPECT_EQ(ran.back(), "2s");

    ran.clear();
    OtherThread::QueueOnMainThread([this] { ran.push_back("x"); }, 0.5f);
    OtherThread::QueueOnMainThread([this] { ran.push_back("y"); }, 0.1f);
    // The 0.1 s action falls due after about 6 frames and the 0.5 s one after about 30, so queue
    // order only decides between actions due in the same frame.
    eng().RunFrames(40); // both due by now: they ran in queue order, x's first due frame is later
    EXPECT_EQ(ran, (std::vector<std::string>{"y", "x"}));
}

TEST_F(OtherThreadTest, SameFrameDueActionsKeepQueueOrder) {
    OtherThread::Initialize();
    eng().RunFrame();
    OtherThread::QueueOnMainThread([this] { ran.push_back("later-due"); }, 0.012f);
    OtherThread::QueueOnMainThread([this] { ran.push_back("sooner-due"); }, 0.006f);
    // Both delays, 0.012 and 0.006 s, are shorter than a frame of about 0.0167 s, so the earlier
    // due time gives no precedence.
    eng().RunFrame(); // one 1/60 s frame makes both due at once
    EXPECT_EQ(ran, (std::vector<std::string>{"later-due", "sooner-due"}));
}

TEST_F(OtherThreadTest, TimeScaleZeroHoldsDelayedActions) {
    OtherThread::Initialize();
    eng().RunFrame();
    // Delays are measured in scaled time, so at scale 0 no number of frames makes the action due.
    // Back at scale 1, the 0.1 s take about 6 of the 10 frames.
    eng().GetTime().timeScale = 0;
    OtherThread::QueueOnMainThread([this] { ran.push_back("held"); }, 0.1f);
    eng().RunFrames(100);
    EXPECT_TRUE(ran.empty());
    eng().GetTime().timeScale = 1;
    eng().RunFrames(10);
    EXPECT_EQ(ran, std::vector<std::string>{"held"});
}

TEST_F(OtherThreadTest, NinthRunAsyncBlocksUntilASlotFreesAndFailuresFreeSlots) {
    Latch latch;
    std::atomic<int> started{0}, finished{0};
    for (int i = 0; i < 8; ++i)
        OtherThread::RunAsync([&] {
            ++started;
            latch.Wait();
            ++finished; // before the action returns, so before its slot is given back
        });
    // All eight have to be inside their actions, and so holding their slots, before the ninth call
    // is made.
    ASSERT_TRUE(WaitFor([&] { return started == 8; }));
    EXPECT_EQ(OtherThread::RunningCount(), 8);

    std::atomic<bool> calling{false}, returned{false};
    std::atomic<int> finishedWhenReturned{-1};
    // RunAsync blocks its caller when no slot is free. On the test's own thread that would be a
    // deadlock, because this thread is the one that opens the latch.
    std::thread caller([&] {
        calling = true;
        OtherThread::RunAsync([] {});
        finishedWhenReturned = finished.load();
        returned = true;
    });
    ASSERT_TRUE(WaitFor([&] { return calling.load(); }));
    // A grace period in which a RunAsync that does not wait would come back; a waiting one never does, however
    // slow the machine.
    const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!returned && std::chrono::steady_clock::now() < grace)
        std::this_thread::yield();
    EXPECT_FALSE(returned);
    EXPECT_EQ(OtherThread::RunningCount(), 8);
    latch.Open();
    caller.join();
    // It came back only once an action had ended and given its slot back.
    EXPECT_GE(finishedWhenReturned.load(), 1);
    // The actions refer to the latch and counters on this stack, so they must have ended before
    // the test returns.
    ASSERT_TRUE(WaitFor([] { return OtherThread::RunningCount() == 0; }));

    // One more than there are slots: if a throwing action kept its slot, the ninth call would
    // never return.
    for (int i = 0; i < 9; ++i)
        OtherThread::RunAsync([] { throw std::runtime_error("worker failure"); });
    OtherThread::RunAsync([] {}); // the tenth proceeds: every failure gave its slot back
    EXPECT_TRUE(WaitFor([] { return OtherThread::RunningCount() == 0; }));
}

TEST_F(OtherThreadTest, NothingQueuedIsLostAcrossSceneLoadsOrWithoutADispatcher) {
    eng().RegisterScene("Next", [] {});
    OtherThread::Initialize();
    eng().RunFrame();
    // Queued before the load and run in the very frame that performs it.
    Note("before load");
    eng().LoadScene("Next");
    eng().RunFrame();
    EXPECT_EQ(ran, std::vector<std::string>{"before load"});
    EXPECT_NE(engine::SceneObject::Find("OtherThread"), nullptr); // kept across the load

    // Destroyed by hand: a worker's action still arrives, through a new dispatcher.
    engine::Object::DestroyImmediate(engine::SceneObject::Find("OtherThread"));
    std::thread([this] { Note("from worker"); }).join();
    // Several frames are allowed, as the new dispatcher has to be created and started before it
    // can run the action.
    eng().RunUntil([&] { return ran.size() == 2; }, 5);
    EXPECT_EQ(ran.back(), "from worker");
    EXPECT_NE(engine::SceneObject::Find("OtherThread"), nullptr);
}

TEST_F(OtherThreadTest, AFailingActionEndsThePassAndTheRestRunNextFrame) {
    OtherThread::Initialize();
    eng().RunFrame();
    Note("first");
    OtherThread::QueueOnMainThread([] { throw std::runtime_error("main-thread failure"); });
    Note("third");
    OtherThread::QueueOnMainThread([this] { ran.push_back("delayed"); }, -1.0f);
    eng().RunFrame();
    // Neither "third" nor the delayed action that was already due runs after the failure; both
    // stay queued.
    EXPECT_EQ(ran, std::vector<std::string>{"first"});
    EXPECT_TRUE(log_.Contains("main-thread failure"));
    Note("queued later");
    eng().RunFrame();
    // The failed action is gone, or it would end this pass too. What was left over runs ahead of
    // what was queued since, and delayed actions come last as usual.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "third", "queued later", "delayed"}));
}

} // namespace
