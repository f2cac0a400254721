/*
 * Exercises scene objects and their components inside the engine that the fixture supplies, from
 * activation and lookup through parenting, messages and scene loading to destruction. Objects come
 * from SceneObject::Create and are held as raw pointers, with a Ref where a test must see that
 * something is gone. A scene load is only requested by LoadScene and takes effect in
 * eng().RunFrame(), so a frame has to run before its result can be checked. The Hooks behaviour
 * counts its callbacks, and the tests read the counts after each step.
 */
#include "engine/core/SceneObject.h"
#include "tests/common/EngineFixture.h"

#include <any>

using namespace engine;
using testing_support::EngineTest;

namespace {

class SceneObjectTest : public EngineTest {};

// Counts calls instead of setting flags, so a callback that runs twice fails the test as well as
// one that never runs.
struct Hooks : Behaviour {
    int awake = 0, enable = 0, disable = 0, destroy = 0;
    void Awake() override { ++awake; }
    void OnEnable() override { ++enable; }
    void OnDisable() override { ++disable; }
    void OnDestroy() override { ++destroy; }
};

TEST_F(SceneObjectTest, ActivationDrivesAwakeEnableAndDisable) {
    auto* parent = SceneObject::Create("P");
    auto* child = SceneObject::Create("C", parent);
    // Switched off before the component is added: the child's own flag stays true, yet its
    // inactive parent is enough to hold Awake back.
    parent->SetActive(false);
    auto* h = child->AddComponent<Hooks>();
    EXPECT_EQ(h->awake, 0); // wakes only once its object is active in the hierarchy
    parent->SetActive(true);
    EXPECT_EQ(h->awake, 1);
    EXPECT_EQ(h->enable, 1);
    parent->SetActive(false);
    EXPECT_EQ(h->disable, 1);
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());
    // OnEnable needs both an enabled behaviour and an active hierarchy. Disabling here, while the
    // parent is off, means that activating the parent alone leaves the count at 1.
    h->SetEnabled(false);
    parent->SetActive(true);
    EXPECT_EQ(h->enable, 1); // disabled behaviours stay quiet
    h->SetEnabled(true);
    EXPECT_EQ(h->enable, 2);
    EXPECT_EQ(h->awake, 1);
}

TEST_F(SceneObjectTest, FindByNameAndPath) {
    auto* root = SceneObject::Create("UI");
    auto* panel = SceneObject::Create("Panel", root);
    auto* button = SceneObject::Create("Button", panel);
    EXPECT_EQ(SceneObject::Find("Button"), button);
    // A leading slash ties the path to a root object, so "/Panel/Button" finds nothing because
    // Panel sits under UI. Without the slash the path may start at any depth.
    EXPECT_EQ(SceneObject::Find("/UI/Panel/Button"), button);
    EXPECT_EQ(SceneObject::Find("Panel/Button"), button);
    EXPECT_EQ(SceneObject::Find("/Panel/Button"), nullptr);
    EXPECT_EQ(root->FindChild("Panel/Button"), button);
    EXPECT_EQ(root->transform().Find("Panel/Button"), &button->transform());
    panel->SetActive(false);
    EXPECT_EQ(SceneObject::Find("Button"), nullptr);    // global find skips inactive objects
    EXPECT_EQ(root->FindChild("Panel/Button"), button); // path find below an object does not
    EXPECT_EQ(root->FindChild("Panel/Missing"), nullptr);
}

TEST_F(SceneObjectTest, ParentingKeepsWorldOrLocalPosition) {
    auto* a = SceneObject::Create("A");
    a->transform().SetLocalPosition({10, 0, 0});
    a->transform().SetLocalScale({2, 2, 2});
    auto* b = SceneObject::Create("B");
    b->transform().SetLocalPosition({12, 4, 0});

    // Keeping the world position recomputes the local values: (12 - 10) / 2 = 1 and 4 / 2 = 2. The
    // local scale has to become one half, so that the parent's 2 brings the world scale back to 1.
    b->SetParent(a, true);
    EXPECT_EQ(b->transform().position(), (Vector3{12, 4, 0}));
    EXPECT_EQ(b->transform().localPosition(), (Vector3{1, 2, 0}));
    EXPECT_EQ(b->transform().lossyScale(), (Vector3{1, 1, 1}));

    auto* c = SceneObject::Create("C");
    c->transform().SetLocalPosition({1, 1, 0});
    // Keeping the local position moves the object in the world instead: 10 + 2 * 1 = 12 and 0 + 2
    // * 1 = 2.
    c->SetParent(a, false);
    EXPECT_EQ(c->transform().localPosition(), (Vector3{1, 1, 0}));
    EXPECT_EQ(c->transform().position(), (Vector3{12, 2, 0}));
    EXPECT_EQ(a->childCount(), 2u);
    EXPECT_EQ(b->parent(), a);
}

TEST_F(SceneObjectTest, RotatedParentMovesChildrenInItsFrame) {
    auto* a = SceneObject::Create("A");
    a->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
    auto* b = SceneObject::Create("B", a);
    // A quarter turn about z carries the x axis onto y, so local (1, 0, 0) lands at (0, 1, 0),
    // within floating-point rounding.
    b->transform().SetLocalPosition({1, 0, 0});
    Vector3 p = b->transform().position();
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.y, 1, 1e-5);
}

TEST_F(SceneObjectTest, SiblingOrder) {
    auto* p = SceneObject::Create("P");
    auto* a = SceneObject::Create("a", p);
    auto* b = SceneObject::Create("b", p);
    auto* c = SceneObject::Create("c", p);
    // The order runs a b c, then c a b, then c b a after the next move. Index 99 lies past the end
    // and is clamped to the last place, which gives c a b.
    c->SetAsFirstSibling();
    EXPECT_EQ(p->GetChild(0), c);
    EXPECT_EQ(a->GetSiblingIndex(), 1);
    a->SetAsLastSibling();
    EXPECT_EQ(p->GetChild(2), a);
    b->SetSiblingIndex(99);
    EXPECT_EQ(p->GetChild(2), b);
}

TEST_F(SceneObjectTest, ParentingUnderItsOwnDescendantIsRefused) {
    auto* a = SceneObject::Create("A");
    auto* b = SceneObject::Create("B", a);
    // Accepting this would close a loop between the two objects. The refusal leaves both parent
    // links as they were.
    a->SetParent(b);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), a);
    EXPECT_TRUE(log_.Contains("own descendant"));
}

TEST_F(SceneObjectTest, SendMessageReachesNamedHandlersOnly) {
    struct Receiver : Behaviour {
        std::vector<int> got;
        void Awake() override {
            // Awake runs as soon as the component joins an active object, so the handler is in
            // place before the first SendMessage. The any_cast throws unless the argument is
            // exactly an int.
            RegisterMessage("OnDrop", [this](const std::any& a) { got.push_back(std::any_cast<int>(a)); });
        }
    };
    auto* obj = SceneObject::Create("Target");
    auto* r1 = obj->AddComponent<Receiver>();
    auto* r2 = obj->AddComponent<Receiver>();
    obj->SendMessage("OnDrop", 7);
    obj->SendMessage("Nobody"); // no receiver: nothing happens
    EXPECT_EQ(r1->got, std::vector<int>{7});
    EXPECT_EQ(r2->got, std::vector<int>{7});
}

TEST_F(SceneObjectTest, LoadSceneKeepsOnlyPersistentObjects) {
    std::vector<std::string> loaded;
    auto sub = eng().sceneLoaded.Subscribe([&](const std::string& n, LoadSceneMode m) {
        loaded.push_back(n + (m == LoadSceneMode::Single ? ":single" : ":additive"));
    });
    eng().RegisterScene("Game", [] { SceneObject::Create("Board"); });
    auto* keep = SceneObject::Create("Manager");
    keep->DontDestroyOnLoad();
    auto* h = keep->AddComponent<Hooks>();
    // A Ref turns false once its object is destroyed, where a raw pointer would be left dangling.
    Ref<SceneObject> temp = SceneObject::Create("Temp");

    ASSERT_TRUE(eng().LoadScene("Game"));
    EXPECT_TRUE(temp); // the load happens on the next frame
    eng().RunFrame();
    EXPECT_FALSE(temp);
    EXPECT_NE(SceneObject::Find("Board"), nullptr);
    EXPECT_NE(SceneObject::Find("Manager"), nullptr);
    EXPECT_EQ(h->destroy, 0);
    EXPECT_EQ(loaded, std::vector<std::string>{"Game:single"});
    EXPECT_EQ(eng().ActiveSceneName(), "Game");

    EXPECT_FALSE(eng().LoadScene("Nowhere"));
    EXPECT_TRUE(log_.Contains("Scene 'Nowhere' couldn't be loaded"));
}

TEST_F(SceneObjectTest, DestroyingTheEngineRunsDestroyHooks) {
    auto* h = SceneObject::Create("X")->AddComponent<Hooks>();
    int destroyed = 0;
    struct Probe : Behaviour {
        // Points at a variable of the test, because the component itself no longer exists when the
        // count is read.
        int* n;
        void OnDestroy() override { ++*n; }
    };
    auto* persistent = SceneObject::Create("Y");
    persistent->DontDestroyOnLoad();
    persistent->AddComponent<Probe>()->n = &destroyed;
    (void)h;
    engine_.reset();
    EXPECT_EQ(destroyed, 1);
    Restart({});
}

TEST_F(SceneObjectTest, ComponentsCanBeDestroyedAlone) {
    auto* obj = SceneObject::Create("X");
    Ref<Hooks> h = obj->AddComponent<Hooks>();
    Object::DestroyImmediate(h.Get());
    EXPECT_FALSE(h);
    EXPECT_EQ(obj->GetComponent<Hooks>(), nullptr);
    Object::Destroy(&obj->transform()); // refused: an object always has its transform
    // Run a frame so that a destruction put off until then would have happened before the check.
    eng().RunFrame();
    EXPECT_NE(obj->GetComponent<Transform>(), nullptr);
}

} // namespace
