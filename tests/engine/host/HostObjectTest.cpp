/*
 * Checks the bridge that calls host methods and reads fields by name, with signatures built from
 * the C++ argument and result types. Counter is a small host class whose methods and field are
 * found through HostObject, while HostClass gives access to static fields such as the current
 * activity. Failed lookups raise HostError with Java-style text, which ErrorOf turns into a string
 * to compare.
 */
#include "engine/host/HostClass.h"
#include "tests/common/EngineFixture.h"

using namespace engine;
using testing_support::EngineTest;

namespace {

class HostObjectTest : public EngineTest {};

// A host class with one method of each shape, to check lookup by name and signature.
struct Counter : HostInstance {
    Counter() : HostInstance("test.Counter") {
        // The lambda holds this, so it works on the instance that defined it; the tests keep that
        // instance in place behind a shared_ptr.
        DefineMethod("add", {HostType::Int, HostType::Long}, HostType::Long, [this](const HostArgs& a) {
            // Reading each argument by its exact type is sound because lookup has already matched
            // the declared signature. An int and a long are not interchangeable here.
            total += std::get<int>(a[0]) + std::get<std::int64_t>(a[1]);
            return HostValue(total);
        });
        DefineMethod("label", {HostType::String, HostType::Boolean}, HostType::String, [](const HostArgs& a) {
            return HostValue(std::get<std::string>(a[0]) + (std::get<bool>(a[1]) ? "!" : ""));
        });
        DefineField("name", std::string("counter"));
    }
    std::int64_t total = 0;
};

// Catches HostError alone; another exception passes through and fails the test. The fixed text for
// a call that raised nothing cannot match an expected message.
template <class F> std::string ErrorOf(F&& call) {
    try {
        call();
    } catch (const HostError& e) {
        return e.what();
    }
    return "no error";
}

TEST_F(HostObjectTest, CallsByNameWithTypedArgumentsAndResults) {
    HostObject counter(std::make_shared<Counter>());
    // A plain 2 is passed as int and the braces make 40 a long, as add declares.
    EXPECT_EQ(counter.Call<std::int64_t>("add", 2, std::int64_t{40}), 42);
    // 42 + 1 + 0 = 43: the total lives in the instance and carries over between calls.
    EXPECT_EQ(counter.Call<std::int64_t>("add", 1, std::int64_t{0}), 43);
    EXPECT_EQ(counter.Call<std::string>("label", "hi", true), "hi!");
    // A literal and a std::string both count as the declared String type.
    EXPECT_EQ(counter.Call<std::string>("label", std::string("x"), false), "x");
    EXPECT_EQ(counter.GetField<std::string>("name"), "counter");
}

TEST_F(HostObjectTest, MissingMethodsFieldsAndClassesRaiseJavaErrors) {
    HostObject counter(std::make_shared<Counter>());
    EXPECT_EQ(ErrorOf([&] { counter.Call("reset"); }),
              "java.lang.NoSuchMethodError: no non-static method \"Ltest/Counter;.reset()V\"");
    // Same name, other signature: an int where a long is declared, or another result type.
    EXPECT_EQ(ErrorOf([&] { counter.Call<std::int64_t>("add", 1, 2); }),
              "java.lang.NoSuchMethodError: no non-static method \"Ltest/Counter;.add(II)J\"");
    // The arguments fit, but Z asks for a boolean where label returns a string.
    EXPECT_EQ(ErrorOf([&] { counter.Call<bool>("label", "a", true); }),
              "java.lang.NoSuchMethodError: no non-static method \"Ltest/Counter;.label(Ljava/lang/String;Z)Z\"");
    EXPECT_EQ(ErrorOf([&] { counter.GetField<int>("name"); }),
              "java.lang.NoSuchFieldError: no \"I\" field \"name\" in class \"Ltest/Counter;\" or its superclasses");
    // An empty HostObject fails before any method lookup, so it reports a null reference.
    EXPECT_EQ(ErrorOf([&] { HostObject().Call<bool>("isTablet"); }),
              "java.lang.NullPointerException: Attempt to use \"isTablet\" on a null object reference");
    // The class is looked up in the constructor, so an unknown name fails before a field is asked
    // for.
    EXPECT_EQ(ErrorOf([] { HostClass("com.example.Missing"); }),
              "java.lang.ClassNotFoundException: com.example.Missing");
    EXPECT_EQ(ErrorOf([] { HostClass(kPlayerActivityClass).GetStatic<HostObject>("lastActivity"); }),
              "java.lang.NoSuchFieldError: no \"Ljava/lang/Object;\" static field \"lastActivity\" in class "
              "\"Lengine/player/PlayerActivity;\" or its superclasses");
    EXPECT_EQ(counter.Call<std::int64_t>("add", 0, std::int64_t{0}), 0); // a failed lookup ran nothing
}

TEST_F(HostObjectTest, CurrentActivityIsPerEngine) {
    auto activity = HostClass(kPlayerActivityClass).GetStatic<HostObject>(kCurrentActivityField);
    ASSERT_TRUE(activity);
    EXPECT_EQ(activity, HostBridge::Current().CurrentActivity());
    auto replacement = HostObject(std::make_shared<Counter>());
    // Another instance, even of an unrelated host class, can take the activity's place; the static
    // field reads the current value each time.
    HostBridge::Current().SetCurrentActivity(replacement);
    EXPECT_EQ(HostClass(kPlayerActivityClass).GetStatic<HostObject>(kCurrentActivityField), replacement);

    // The replacement belonged to the previous engine. After the restart the field yields a new
    // activity of the standard class.
    Restart({});
    auto fresh = HostClass(kPlayerActivityClass).GetStatic<HostObject>(kCurrentActivityField);
    EXPECT_NE(fresh, replacement);
    EXPECT_EQ(fresh.instance()->className(), kPlayerActivityClass);
}

} // namespace
