/*
 * Builds objects from JSON templates, both directly through Template::Parse and Instantiate and
 * through a scene file that LoadScene finds in the package folder. Component types are looked up
 * by their registered name, so the fixture registers Blinker before any test body runs. Text of
 * the wrong shape is refused by Parse with a reason, while an unknown component type is logged and
 * the rest is still built.
 */
#include "engine/core/Template.h"
#include "engine/core/SceneObject.h"
#include "tests/common/EngineFixture.h"

#include <fstream>

using namespace engine;
using testing_support::EngineTest;

namespace {

struct Blinker : Behaviour {
    double period = 0;
    Ref<SceneObject> target;
    // Tells whether Configure came first: with a period of 0.5 it is true, but had Awake run
    // earlier the period would still be 0.
    bool periodAtAwake = false;
    void Configure(const TemplateSettings& s) {
        period = s.GetNumber("period");
        target = s.GetObject("target");
    }
    void Awake() override { periodAtAwake = period > 0; }
};

class TemplateTest : public EngineTest {
protected:
    TemplateTest() { eng().Components().Register<Blinker>("Blinker"); }
};

TEST_F(TemplateTest, BuildsTheTreeAndConfiguresComponentsBeforeTheyWake) {
    // The target names an object listed later, under "children", so Lamp must already exist when
    // Blinker is configured.
    auto t = Template::Parse(R"({"name": "Button", "transform": {"position": [0, 1, 0]},
        "components": [{"type": "Blinker", "period": 0.5, "target": "Lamp"}],
        "children": [{"name": "Lamp"}, {"name": "Off", "active": false}]})");
    ASSERT_TRUE(t);
    SceneObject* root = t->Instantiate();
    auto* b = root->GetComponent<Blinker>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->period, 0.5);
    EXPECT_TRUE(b->periodAtAwake);
    EXPECT_EQ(b->target.Get(), root->FindChild("Lamp"));
    EXPECT_EQ(root->transform().localPosition(), (Vector3{0, 1, 0}));
    EXPECT_FALSE(root->FindChild("Off")->activeSelf());
    EXPECT_TRUE(root->activeSelf());
}

TEST_F(TemplateTest, UnknownTypesAreReportedAndSkipped) {
    auto t = Template::Parse(R"({"name": "X", "components": [{"type": "Missing"}, {"type": "Blinker"}]})");
    ASSERT_TRUE(t);
    SceneObject* root = t->Instantiate();
    EXPECT_NE(root->GetComponent<Blinker>(), nullptr);
    EXPECT_TRUE(log_.Contains("unknown component type Missing"));
}

TEST_F(TemplateTest, MalformedTemplatesAreRefused) {
    // The last case puts its wrong type inside a child, so the check has to go down the tree.
    for (const char* bad : {"", "[1]", R"({"name": 3})", R"({"components": [{}]})", R"({"children": {}})",
                            R"({"children": [{"active": "yes"}]})"}) {
        std::string error;
        EXPECT_FALSE(Template::Parse(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST_F(TemplateTest, ScenesLoadFromThePackageSceneFile) {
    // The temporary stream closes at the end of this statement, which puts the text on disk before
    // LoadScene needs it.
    std::ofstream(packageDir() / "scenes" / "Launch.json")
        << R"({"objects": [{"name": "Page", "components": [{"type": "Blinker", "period": 1}]}, {"name": "Bg"}]})";
    ASSERT_TRUE(eng().LoadScene("Launch"));
    eng().RunFrame();
    auto* page = SceneObject::Find("Page");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetComponent<Blinker>()->period, 1);
    EXPECT_NE(SceneObject::Find("Bg"), nullptr);
}

} // namespace
