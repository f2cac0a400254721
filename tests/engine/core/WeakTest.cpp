/*
 * Checks that Weak handles read null once their target is destroyed or its WeakFactory
 * invalidated, whether they were copied, moved or reassigned.
 */
#include "engine/core/Weak.h"

#include <gtest/gtest.h>

#include <memory>

using engine::Weak;
using engine::WeakFactory;

namespace {

struct Target {
    int value = 7;
    // Holds the address of the enclosing object, and its destruction with that object is what
    // empties the handles.
    WeakFactory<Target> weak{this};
};

TEST(WeakTest, HandlesReadNullOnceTheTargetIsDestroyed) {
    auto target = std::make_unique<Target>();
    Weak<Target> a = target->weak.GetWeak();
    Weak<Target> b = a;            // a copy
    Weak<Target> c = std::move(b); // a move leaves the source empty
    EXPECT_EQ(a.Get(), target.get());
    EXPECT_EQ(c->value, 7);
    EXPECT_FALSE(b);
    EXPECT_TRUE(target->weak.HasWeak());
    target.reset();
    EXPECT_FALSE(a);
    EXPECT_EQ(c.Get(), nullptr);
}

TEST(WeakTest, InvalidatingDropsTheHandlesGivenOutSoFarOnly) {
    Target target;
    auto before = target.weak.GetWeak();
    // The target stays alive here; only the link to earlier handles is cut. New handles work, and
    // the old one does not come back to life.
    target.weak.Invalidate();
    EXPECT_FALSE(before);
    EXPECT_FALSE(target.weak.HasWeak());
    auto after = target.weak.GetWeak();
    EXPECT_EQ(after.Get(), &target);
    EXPECT_FALSE(before);
}

TEST(WeakTest, HandlesMayOutliveTheirTargetAndBeReassigned) {
    Weak<Target> kept, other;
    {
        // The inner scope ends the target before its handles, which must then be testable and
        // assignable without reaching it.
        Target target;
        kept = target.weak.GetWeak();
        other = kept;
    }
    EXPECT_FALSE(kept);
    Target second;
    other = second.weak.GetWeak(); // assigning over a dead handle releases it
    kept.Reset();
    EXPECT_EQ(other.Get(), &second);
    EXPECT_TRUE(second.weak.HasWeak());
}

} // namespace
