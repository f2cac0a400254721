/*
 * Checks a hub that keeps handlers under event names and calls them with typed arguments. The
 * handlers under one name share a signature, and adding, removing and dispatching compare against
 * it and throw on a mismatch. Most tests register handlers that push a tag into calls_, then
 * compare that list to learn who ran and in what order. The last tests cover cleanup, the printed
 * table, the helper object tied to cleanup, and the hub's link to the running engine.
 */
#include "runtime/platform/Messenger.h"
#include "engine/core/SceneObject.h"
#include "runtime/platform/MessengerHelper.h"
#include "tests/common/EngineFixture.h"

using namespace engine;
using resident::BroadcastException;
using resident::ListenerException;
using resident::Messenger;
using testing_support::EngineTest;

namespace {

class MessengerTest : public EngineTest {
protected:
    std::vector<std::string> calls_;
    // A handler that notes its tag in calls_.
    std::function<void()> Note(std::string tag) {
        // The closure points at the fixture and must not be called after the test has ended. The
        // tag is copied into it.
        return [this, tag] { calls_.push_back(tag); };
    }
};

// Returns the message of an expected exception. E is named by the caller and F is deduced. An
// exception of another type passes through and fails the test, while a call that throws nothing
// yields "no error", which matches no expected message.
template <class E, class F> std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const E& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(MessengerTest, DispatchesTypedArgumentsToHandlersInOrder) {
    Messenger::AddListener("score", [&](int points, const std::string& by, float bonus) {
        calls_.push_back("first " + std::to_string(points) + " " + by + " " + std::to_string(bonus));
    });
    // Takes the string by value where the first handler takes a const reference. Both register, so
    // the two forms count as the same signature.
    Messenger::AddListener("score", [&](int, std::string, float) { calls_.push_back("second"); });
    // The types are spelled out because "kim" would otherwise be deduced as a character pointer
    // and not as the std::string the handlers were registered with.
    Messenger::DispatchEvent<int, std::string, float>("score", 10, "kim", 0.5f);
    EXPECT_EQ(calls_, (std::vector<std::string>{"first 10 kim 0.500000", "second"}));
    EXPECT_TRUE(Messenger::HasEventListener("score"));
}

TEST_F(MessengerTest, DispatchingAnUnregisteredNameDoesNothing) {
    EXPECT_NO_THROW(Messenger::DispatchEvent("nobody"));
    EXPECT_NO_THROW(Messenger::DispatchEvent<int>("nobody", 1));
    EXPECT_FALSE(Messenger::HasEventListener("nobody"));
}

TEST_F(MessengerTest, AddingAnotherSignatureFailsAndKeepsTheFirstHandler) {
    Messenger::AddListener("jump", Note("plain"));
    EXPECT_EQ(ErrorOf<ListenerException>([] { Messenger::AddListener("jump", [](int) {}); }),
              "Attempting to add listener with inconsistent signature for event type jump. Current listeners have "
              "type void() and listener being added has type void(int)");
    // The refused addition must leave the entry as it was, so the plain handler still runs, once.
    Messenger::DispatchEvent("jump");
    EXPECT_EQ(calls_, std::vector<std::string>{"plain"});
}

TEST_F(MessengerTest, DispatchingAnotherSignatureFailsAndCallsNoHandler) {
    Messenger::AddListener("jump", Note("plain"));
    EXPECT_EQ(ErrorOf<BroadcastException>([] { Messenger::DispatchEvent<int>("jump", 1); }),
              "Broadcasting message \"jump\" but listeners have a different signature than the broadcaster.");
    Messenger::AddListener("pair", [](int, std::string) {});
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_THROW((Messenger::DispatchEvent<std::string, int>("pair", "a", 1)), BroadcastException); // order counts
    EXPECT_TRUE(calls_.empty());
}

TEST_F(MessengerTest, RemovingTakesTheLastOccurrenceAndTheLastHandlerTheEntry) {
    // The returned handle is kept because removal needs it: a fresh handler, even one with the
    // right signature, matches nothing in the list.
    auto a = Messenger::AddListener("tap", Note("a"));
    auto b = Messenger::AddListener("tap", Note("b"));
    Messenger::AddListener("tap", a); // the same handler again
    // The list is a, b, a. Taking out the last a leaves a, b, whereas removing the first would
    // leave b, a and fail the order check.
    Messenger::RemoveListener("tap", a);
    Messenger::DispatchEvent("tap");
    EXPECT_EQ(calls_, (std::vector<std::string>{"a", "b"}));

    Messenger::RemoveListener("tap", Messenger::Listener<>([] {})); // not registered: nothing
    Messenger::RemoveListener("tap", a);
    EXPECT_TRUE(Messenger::HasEventListener("tap"));
    // Only b is left at this point, so its removal also drops the name.
    Messenger::RemoveListener("tap", b);
    EXPECT_FALSE(Messenger::HasEventListener("tap"));
    calls_.clear();
    EXPECT_NO_THROW(Messenger::DispatchEvent("tap"));
    EXPECT_TRUE(calls_.empty());
    EXPECT_NO_THROW(Messenger::RemoveListener("tap", b)); // no entry: nothing
}

TEST_F(MessengerTest, RemovingWithAnotherSignatureFails) {
    Messenger::AddListener("tap", Note("a"));
    Messenger::Listener<int> other = [](int) {};
    EXPECT_EQ(ErrorOf<ListenerException>([&] { Messenger::RemoveListener("tap", other); }),
              "Attempting to remove listener with inconsistent signature for event type tap. Current listeners have "
              "type void() and listener being removed has type void(int)");
    EXPECT_TRUE(Messenger::HasEventListener("tap"));
}

TEST_F(MessengerTest, ANullHandlerRegistersTheNameWithNoListeners) {
    Messenger::AddListener("empty", Messenger::Listener<>());
    EXPECT_TRUE(Messenger::HasEventListener("empty"));
    // A name whose list is empty throws on dispatch, whereas an unregistered name is ignored.
    EXPECT_THROW(Messenger::DispatchEvent("empty"), BroadcastException);
    EXPECT_EQ(ErrorOf<ListenerException>([] { Messenger::RemoveListener("empty", Messenger::Listener<>()); }),
              "Attempting to remove listener with for event type \"empty\" but current listener is null.");
    Messenger::AddListener("empty", [](bool) {}); // an empty list takes any signature
    EXPECT_NO_THROW(Messenger::DispatchEvent<bool>("empty", true));
}

TEST_F(MessengerTest, HandlersMayChangeTheTableAndTheirErrorsStopTheDispatch) {
    Messenger::Listener<> self;
    // self is declared beforehand and captured by reference because the handler is built before
    // AddListener returns the handle it has to remove.
    self = Messenger::AddListener("once", [&] {
        calls_.push_back("once");
        Messenger::RemoveListener("once", self);
    });
    Messenger::AddListener("once", Note("after"));
    // The first handler removes itself during this dispatch, yet "after" still runs in the same
    // round. The second dispatch reaches "after" alone, which makes three tags in total.
    Messenger::DispatchEvent("once");
    Messenger::DispatchEvent("once");
    EXPECT_EQ(calls_, (std::vector<std::string>{"once", "after", "after"}));

    Messenger::AddListener("fail", [] { throw std::runtime_error("handler failed"); });
    Messenger::AddListener("fail", Note("never"));
    EXPECT_EQ(ErrorOf<std::runtime_error>([] { Messenger::DispatchEvent("fail"); }), "handler failed");
    // The last tag is still "after", so the handler behind the throwing one was not reached.
    EXPECT_EQ(calls_.back(), "after");
}

TEST_F(MessengerTest, CleanupKeepsOnlyPermanentNames) {
    // The name is marked before it has a listener, and marking it twice is accepted.
    Messenger::MarkAsPermanent("keep");
    Messenger::MarkAsPermanent("keep");
    Messenger::AddListener("keep", Note("kept"));
    Messenger::AddListener("drop", [](int) {});
    Messenger::Cleanup();
    EXPECT_TRUE(Messenger::HasEventListener("keep"));
    EXPECT_FALSE(Messenger::HasEventListener("drop"));
    Messenger::DispatchEvent("keep");
    EXPECT_EQ(calls_, std::vector<std::string>{"kept"});
}

TEST_F(MessengerTest, PrintEventTableWritesOneLinePerName) {
    Messenger::AddListener("jump", [] {});
    Messenger::AddListener("score", [](int, const std::string&) {});
    Messenger::PrintEventTable();
    EXPECT_EQ(log_.Messages(LogType::Log),
              (std::vector<std::string>{"\t\t\t=== MESSENGER PrintEventTable ===", "\t\t\tjump\t\tvoid()",
                                        "\t\t\tscore\t\tvoid(int, std::string)", "\n"}));
}

TEST_F(MessengerTest, TheHelperObjectOutlivesSceneLoadsAndCleansUpWhenDisabled) {
    eng().RegisterScene("Next", [] {});
    Messenger::AddListener("tap", [] {});
    // The handle is tested again after the scene change. It would no longer convert to true if the
    // helper object had been destroyed with the old scene.
    auto helper = Messenger::messengerHelper();
    ASSERT_TRUE(helper);
    EXPECT_EQ(SceneObject::Find("MessengerHelper"), &helper->gameObject());
    EXPECT_TRUE(helper->gameObject().persistent());

    ASSERT_TRUE(eng().LoadScene("Next"));
    eng().RunFrame();
    EXPECT_TRUE(helper);
    EXPECT_TRUE(Messenger::HasEventListener("tap"));

    // Disabling the helper is what triggers the cleanup, and "tap" goes because it was not marked
    // permanent.
    helper->SetEnabled(false);
    EXPECT_FALSE(Messenger::HasEventListener("tap"));
}

TEST_F(MessengerTest, EachEngineHasItsOwnHub) {
    Messenger::AddListener("tap", [] {});
    Restart({});
    EXPECT_FALSE(Messenger::HasEventListener("tap"));
}

} // namespace
