/*
 * Checks the Util functions that work on scene objects and on named event lists: finding objects
 * and components by path, replacing components, clearing children, and reading or clearing
 * handlers. The scene tests build a small tree and run a frame before they check what destruction
 * has left. Marker reports its destruction to a vector of the test, which makes the order visible.
 * Door exposes three handler lists by name, one of them borrowed from the test, so that two doors
 * can share it.
 */
#include "runtime/platform/Util.h"
#include "tests/common/EngineFixture.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using engine::SceneObject;
using resident::Util;
using testing::ElementsAre;

namespace {

class UtilSceneTest : public testing_support::EngineTest {};

// The vector belongs to the test, so objects that point to it must be destroyed before it goes out
// of scope. Where the order is of no interest the pointer stays null and nothing is recorded.
struct Marker : engine::Behaviour {
    std::vector<std::string>* destroyed = nullptr;
    void OnDestroy() override {
        if (destroyed)
            destroyed->push_back(gameObject().name());
    }
};
struct Other : engine::Behaviour {};

TEST_F(UtilSceneTest, ChildPeerAndGetFollowPathsBelowAnObject) {
    auto* root = SceneObject::Create("Root");
    auto* panel = SceneObject::Create("Panel", root);
    auto* button = SceneObject::Create("Button", panel);
    auto* label = SceneObject::Create("Label", panel);
    auto* marker = label->AddComponent<Marker>();
    panel->SetActive(false); // inactive objects are found too

    EXPECT_EQ(Util::Child(root, "Panel/Button"), button);
    EXPECT_EQ(Util::Child(&root->transform(), "Panel/Label"), label);
    EXPECT_EQ(Util::Child(root, "Panel/Nothing"), nullptr);
    // The cast gives the null a type, since Child takes objects as well as transforms.
    EXPECT_EQ(Util::Child(static_cast<SceneObject*>(nullptr), "Panel"), nullptr);

    // Peer searches from the parent: the button's parent is Panel, so "Label" finds its sibling.
    EXPECT_EQ(Util::Peer(button, "Label"), label);
    EXPECT_EQ(Util::Peer(&button->transform(), "Label"), label);
    EXPECT_EQ(Util::Peer(root, "Panel"), nullptr); // a root has no parent to search from

    EXPECT_EQ(Util::Get<Marker>(root, "Panel/Label"), marker);
    EXPECT_EQ(Util::Get<Marker>(&root->transform(), "Panel/Label"), marker);
    EXPECT_EQ(Util::Get<Marker>(root->AddComponent<Other>(), "Panel/Label"), marker); // from a component's object
    // The root has had an Other since the line before, so null also shows that the search does not
    // fall back to the object it started from.
    EXPECT_EQ(Util::Get<Other>(root, "Panel/Label"), nullptr);
    EXPECT_EQ(Util::Get<Marker>(root, "Panel/Nothing"), nullptr);
    EXPECT_EQ(Util::Get<Marker>(static_cast<SceneObject*>(nullptr), "Panel"), nullptr);
}

TEST_F(UtilSceneTest, AddReplacesEveryExistingComponentOfTheType) {
    auto* go = SceneObject::Create("Go");
    go->AddComponent<Marker>();
    go->AddComponent<Marker>();
    auto* other = go->AddComponent<Other>();
    Marker* added = Util::Add<Marker>(&go->transform());
    // No frame has run yet, and the lookup must already give the new component, not one of the two
    // older ones.
    EXPECT_EQ(go->GetComponent<Marker>(), added);
    eng().RunFrame();
    // After the frame both earlier Markers are gone, while the component of another type is
    // untouched.
    EXPECT_THAT(go->GetComponents<Marker>(), ElementsAre(added));
    EXPECT_EQ(go->GetComponent<Other>(), other);
    EXPECT_EQ(Util::Add<Marker>(static_cast<SceneObject*>(nullptr)), nullptr);
}

TEST_F(UtilSceneTest, EnableSwitchesABehaviour) {
    auto* b = SceneObject::Create("Go")->AddComponent<Other>();
    Util::Enable(b, false);
    EXPECT_FALSE(b->enabled());
    EXPECT_FALSE(b->isActiveAndEnabled());
    Util::Enable(b, true);
    EXPECT_TRUE(b->isActiveAndEnabled());
}

TEST_F(UtilSceneTest, ClearChildDestroysFromTheLastChildToTheFirst) {
    std::vector<std::string> destroyed;
    auto* parent = SceneObject::Create("P");
    // The children share one vector, so it holds their names in the order in which OnDestroy ran.
    for (auto* name : {"c0", "c1", "c2"})
        SceneObject::Create(name, parent)->AddComponent<Marker>()->destroyed = &destroyed;
    Util::ClearChild(&parent->transform());
    Util::ClearChild(nullptr);
    eng().RunFrame();
    EXPECT_EQ(parent->childCount(), 0u);
    EXPECT_THAT(destroyed, ElementsAre("c2", "c1", "c0"));
}

// An object with a public list of its own, a public list shared with others and a private one.
class Door : public engine::NamedEventSource {
public:
    // The caller owns knocks. The tests declare it before their doors, so it is destroyed after
    // them.
    explicit Door(engine::HandlerList<>& knocks) {
        Expose("opened", opened);
        Expose("knocked", knocks);
        Expose("closing", closing_, engine::EventAccess::Private);
    }
    engine::HandlerList<int> opened;
    // Lets a test add to and raise the list directly, although it is exposed as private.
    engine::HandlerList<>& closing() { return closing_; }

private:
    engine::HandlerList<> closing_;
};

TEST_F(UtilSceneTest, EventListsAreFoundByName) {
    engine::HandlerList<> knocks;
    Door door(knocks);
    // A list without handlers gives the same empty result as an unknown name or a null source, so
    // a caller cannot tell these apart.
    EXPECT_FALSE(Util::GetObjectEventList(&door, "opened").has_value()); // nothing registered
    EXPECT_FALSE(Util::GetObjectEventList(&door, "nosuch").has_value());
    EXPECT_FALSE(Util::GetObjectEventList(nullptr, "opened").has_value());

    auto a = door.opened.Add([](int) {});
    auto b = door.opened.Add([](int) {});
    door.closing().Add([] {});
    // The handles come back in the order in which the handlers were added.
    EXPECT_THAT(*Util::GetObjectEventList(&door, "opened"), ElementsAre(a, b));
    EXPECT_EQ(Util::GetObjectEventList(&door, "closing")->size(), 1u); // private lists too
}

TEST_F(UtilSceneTest, ClearEventsRemovesEveryHandlerOfTheNamedList) {
    engine::HandlerList<> knocks;
    Door door(knocks);
    int opened = 0, closing = 0;
    // The first handler clears the list while it is raised: the second is not called any more.
    door.opened.Add([&](int) {
        ++opened;
        Util::ClearEvents(&door, "opened");
    });
    door.opened.Add([&](int) { ++opened; });
    door.closing().Add([&] { ++closing; });
    // The first handler counts 1 and clears the list in the middle of the pass. If Raise worked on
    // a copy taken beforehand, the second would still run and the count would be 2.
    door.opened.Raise(90);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(door.opened.Count(), 0u);

    Util::ClearEvents(&door, "closing"); // private lists are reached by name
    door.closing().Raise();
    EXPECT_EQ(closing, 0);
    // A null source and an unknown name are accepted and do nothing.
    Util::ClearEvents(nullptr, "opened");
    Util::ClearEvents(&door, "nosuch");
}

TEST_F(UtilSceneTest, ClearAllEventsClearsThePublicListsOnly) {
    engine::HandlerList<> knocks;
    Door door(knocks), neighbour(knocks);
    int calls = 0;
    door.opened.Add([&](int) { ++calls; });
    knocks.Add([&] { ++calls; });
    door.closing().Add([&] { ++calls; });
    neighbour.opened.Add([&](int) { ++calls; });

    Util::ClearAllEvents(&door);
    door.opened.Raise(1);
    knocks.Raise(); // shared: cleared for every door
    neighbour.opened.Raise(1);
    door.closing().Raise();
    // Four handlers were added. The door's opened list and the shared knocks list are cleared and
    // add nothing; the neighbour's opened list and the door's private closing list add one call
    // each, which makes 2.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(neighbour.opened.Count(), 1u);
    EXPECT_EQ(door.closing().Count(), 1u);
}

} // namespace
