/*
 * Pins down the order in which a frame calls behaviours, routines, systems and posted tasks, and
 * what happens to objects at its end. Behaviours write a line to a shared journal from their
 * hooks, and the tests run a frame or more and compare the journal with the expected sequence.
 * Later tests cover scaled time, failures inside a hook, work handed over from another thread, and
 * the order of teardown.
 */
#include "engine/core/SceneObject.h"
#include "tests/common/EngineFixture.h"

#include <string>
#include <vector>

using namespace engine;
using testing_support::EngineTest;

namespace {

// Records every hook it receives into a shared journal.
class Recorder : public Behaviour {
public:
    explicit Recorder(std::vector<std::string>* journal, std::string tag = "r")
        : journal_(journal), tag_(std::move(tag)) {}
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override {
        Note("Start");
        // The routine runs at once up to its first wait, so it notes nothing during Start; its
        // first line comes a frame later.
        StartRoutine(Tick());
    }
    void FixedUpdate() override { Note("FixedUpdate"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnGUI(Gui&) override { Note("OnGUI"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }

private:
    // From the frame after Start, each pass of the loop spans one frame: it resumes for "Routine",
    // then waits for that same frame's end to note "EndOfFrame".
    Routine Tick() {
        for (;;) {
            co_await NextFrame{};
            Note("Routine");
            co_await EndOfFrame{};
            Note("EndOfFrame");
        }
    }
    void Note(const char* what) { journal_->push_back(tag_ + ":" + what); }
    // Not owned. It must outlive the component, because OnDisable and OnDestroy still write to it
    // while the object is being destroyed.
    std::vector<std::string>* journal_;
    std::string tag_;
};

class FrameLoopTest : public EngineTest {
protected:
    std::vector<std::string> j; // outlives the engine's teardown
};

TEST_F(FrameLoopTest, HooksRunInTheWrittenPhaseOrder) {
    auto* obj = SceneObject::Create("A");
    obj->AddComponent<Recorder>(&j);
    // Awake and OnEnable run inside AddComponent, before any frame; Start waits for the first
    // frame.
    EXPECT_EQ(j, (std::vector<std::string>{"r:Awake", "r:OnEnable"}));

    j.clear();
    eng().GetTime().fixedDeltaTime = 1.0 / 60.0; // one fixed step per frame
    eng().RunFrame();                            // Start, then the routine's first wait begins
    j.clear();
    eng().RunFrame();
    // The next-frame wait resumes between Update and LateUpdate, and the end-of-frame wait after
    // OnGUI.
    EXPECT_EQ(j, (std::vector<std::string>{"r:FixedUpdate", "r:Update", "r:Routine", "r:LateUpdate", "r:OnGUI",
                                           "r:EndOfFrame"}));
}

TEST_F(FrameLoopTest, StartRunsBeforeTheFirstUpdateOnly) {
    SceneObject::Create("A")->AddComponent<Recorder>(&j);
    eng().RunFrames(3);
    EXPECT_EQ(std::count(j.begin(), j.end(), "r:Start"), 1);
    EXPECT_LT(std::find(j.begin(), j.end(), "r:Start"), std::find(j.begin(), j.end(), "r:Update"));
}

TEST_F(FrameLoopTest, DestroyIsDeferredToTheEndOfTheFrameAndRefsReadNull) {
    auto* obj = SceneObject::Create("A");
    Ref<Recorder> rec = obj->AddComponent<Recorder>(&j);
    Ref<SceneObject> ref = obj;
    // Destroy only marks the object: the hooks and the release come when the frame ends, so obj
    // can still be used until RunFrame.
    Object::Destroy(obj);
    EXPECT_TRUE(ref); // still there until the frame ends
    EXPECT_TRUE(obj->IsDestroying());
    eng().RunFrame();
    // obj now points to a destroyed object, so from here the test asks the Refs, which read null
    // for the object and for its component.
    EXPECT_FALSE(ref);
    EXPECT_FALSE(rec);
    EXPECT_EQ(rec.Get(), nullptr);
    auto disable = std::find(j.begin(), j.end(), "r:OnDisable");
    ASSERT_NE(disable, j.end());
    EXPECT_EQ(*(disable + 1), "r:OnDestroy");
    EXPECT_EQ(SceneObject::Find("A"), nullptr);
}

TEST_F(FrameLoopTest, FixedStepsFollowScaledGameTime) {
    struct Counter : Behaviour {
        int fixed = 0;
        void FixedUpdate() override { ++fixed; }
    };
    auto* c = SceneObject::Create("A")->AddComponent<Counter>();
    eng().GetTime().fixedDeltaTime = 0.02;
    eng().RunFrames(60); // one second of game time
    // 1 s in steps of 0.02 s makes 50 steps; the tolerance of one allows for rounding at the last
    // boundary.
    EXPECT_NEAR(c->fixed, 50, 1);
    eng().GetTime().timeScale = 0;
    int before = c->fixed;
    eng().RunFrames(60);
    EXPECT_EQ(c->fixed, before);
    // Both runs count here, 120 frames or 2 s, while scaled time stopped at the 1 s of the first
    // run, which is why no further fixed step came.
    EXPECT_NEAR(eng().GetTime().unscaledTime, 2.0, 1e-6);
    EXPECT_NEAR(eng().GetTime().time, 1.0, 1e-6);
}

TEST_F(FrameLoopTest, BehavioursAddedDuringUpdateRunFromTheNextFrame) {
    struct Spawner : Behaviour {
        std::vector<std::string>* j;
        bool spawned = false;
        void Update() override {
            // Keeps it to one child; otherwise each frame would add another Recorder to the same
            // object.
            if (!spawned) {
                spawned = true;
                gameObject().AddComponent<Recorder>(j, "child");
            }
        }
    };
    auto* s = SceneObject::Create("S")->AddComponent<Spawner>();
    // The pointer has no initial value, so it is set before the first frame runs Update.
    s->j = &j;
    eng().RunFrame();
    EXPECT_EQ(std::count(j.begin(), j.end(), "child:Update"), 0);
    eng().RunFrame();
    EXPECT_EQ(std::count(j.begin(), j.end(), "child:Update"), 1);
}

TEST_F(FrameLoopTest, AFailingUpdateIsLoggedAndOthersStillRun) {
    struct Thrower : Behaviour {
        void Update() override { throw std::runtime_error("boom"); }
    };
    struct Counter : Behaviour {
        int n = 0;
        void Update() override { ++n; }
    };
    SceneObject::Create("T")->AddComponent<Thrower>();
    auto* c = SceneObject::Create("C")->AddComponent<Counter>();
    // The exception must end with the one call that threw it: the frame goes on to the counter,
    // and the message is logged behind a prefix.
    eng().RunFrame();
    EXPECT_EQ(c->n, 1);
    EXPECT_TRUE(log_.Contains("Uncaught failure: boom"));
}

TEST_F(FrameLoopTest, PostedTasksRunOnTheMainThreadNextFrame) {
    std::atomic<bool> posted{false};
    bool ran = false;
    std::thread worker([&] {
        eng().Post([&] { ran = eng().IsMainThread(); });
        posted = true;
    });
    // After the join the task is certainly queued, so ran still being false shows that Post did
    // not run it on the worker. The plain bool is enough, as the task sets it inside RunFrame on
    // this thread.
    worker.join();
    EXPECT_FALSE(ran);
    eng().RunFrame();
    EXPECT_TRUE(ran);
}

TEST_F(FrameLoopTest, SystemsRunInTheirPhase) {
    struct U : Behaviour {
        std::vector<std::string>* j;
        void Update() override { j->push_back("Update"); }
        void LateUpdate() override { j->push_back("LateUpdate"); }
    };
    SceneObject::Create("U")->AddComponent<U>()->j = &j;
    // The handles are kept because Reset on one takes its system out of the loop, as b shows
    // below; the other two keep running.
    auto a = eng().AddSystem(Phase::Input, [&] { j.push_back("Input"); });
    auto b = eng().AddSystem(Phase::Tweens, [&] { j.push_back("Tweens"); });
    auto c = eng().AddSystem(Phase::Render, [&] { j.push_back("Render"); });
    eng().RunFrame();
    // Tweens falls between Update and LateUpdate, so a LateUpdate sees the values that tweens set
    // in the same frame.
    EXPECT_EQ(j, (std::vector<std::string>{"Input", "Update", "Tweens", "LateUpdate", "Render"}));
    b.Reset();
    j.clear();
    eng().RunFrame();
    EXPECT_EQ(j, (std::vector<std::string>{"Input", "Update", "LateUpdate", "Render"}));
}

} // namespace

namespace {

struct Service {
    // Static because the engine builds the service from an Engine reference alone, which leaves no
    // way to pass a journal in. It must be set before the service is destroyed, as the destructor
    // uses it unchecked.
    static inline std::vector<std::string>* journal = nullptr;
    explicit Service(Engine& e) : frameAtCreation(e.GetTime().frameCount) {}
    ~Service() { journal->push_back("service gone"); }
    // Shows when the service was made: the value 2 after two frames means at the first Extension
    // call, not at the engine's start.
    int64_t frameAtCreation;
};

TEST_F(FrameLoopTest, ExtensionsAreCreatedOnceAndOutliveTheSceneObjects) {
    struct Watcher : Behaviour {
        std::vector<std::string>* out;
        void OnDestroy() override { out->push_back("object gone"); }
    };
    Service::journal = &j;
    eng().RunFrames(2);
    Service& s = eng().Extension<Service>();
    EXPECT_EQ(&s, &eng().Extension<Service>());
    EXPECT_EQ(s.frameAtCreation, 2);
    SceneObject::Create("W")->AddComponent<Watcher>()->out = &j;
    // Destroying the engine destroys the scene objects before the extensions, so an OnDestroy hook
    // can still count on an extension being there.
    engine_.reset();
    EXPECT_EQ(j, (std::vector<std::string>{"object gone", "service gone"}));
    Restart({});
}

} // namespace
