/*
 * Checks the on-screen event tips: how a text is split and sized, and how tips take turns.
 * CreateTip adds each tip as the container's first child under a running number, yet the oldest is
 * the one shown; a tap or ClickTip removes it and shows the next. The manager depends on a
 * template file in the package and does not exist without it.
 */
#include "runtime/services/EventTipManager.h"

#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "tests/runtime/services/ServicesFixture.h"

using namespace services_test;
using resident::EventTipManager;

namespace {

class EventTipManagerTest : public ServicesTest {
protected:
    // Finds the first active child, which is the tip on show as the others are kept inactive; null
    // when none is active.
    engine::SceneObject* Shown() {
        auto* box = EventTipManager::Instance()->container.Get();
        for (std::size_t i = 0; i < box->childCount(); ++i)
            if (box->GetChild(i)->activeSelf())
                return box->GetChild(i);
        return nullptr;
    }
};

TEST_F(EventTipManagerTest, ATipIsSizedByItsLongestLineAndLineCount) {
    auto* tips = EventTipManager::Instance();
    ASSERT_NE(tips, nullptr);
    tips->CreateTip("Event:update_start (sub_app_id:mainapp) (ab:c)");
    auto* tip = Shown();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->name(), "1");
    auto* rect = dynamic_cast<engine::RectTransform*>(&tip->transform());
    ASSERT_NE(rect, nullptr);
    // Three lines; the longest is "sub_app_id:mainapp) " (20 characters).
    EXPECT_EQ(rect->sizeDelta(), (engine::Vector2{16 * 20, 135}));
    EXPECT_EQ(tip->FindChild("info")->GetComponent<engine::Text>()->text(),
              "Event:update_start \n(sub_app_id:mainapp) \n(ab:c)");

    tips->CreateTip("广告(一二三)");
    // The new tip is fetched by index because Shown would still return the first one.
    auto* second = EventTipManager::Instance()->container->GetChild(0);
    EXPECT_EQ(second->name(), "2");
    // Width is 16 per character of the longest piece, leaving out the opening parenthesis and
    // counting characters, not bytes: "一二三)" makes 4. Height is 45 per line, so two lines give 90
    // and three gave 135.
    EXPECT_EQ(dynamic_cast<engine::RectTransform*>(&second->transform())->sizeDelta(), (engine::Vector2{16 * 4, 90}));
}

TEST_F(EventTipManagerTest, TipsShowOneAtATimeOldestFirstAndATapBringsTheNext) {
    auto* tips = EventTipManager::Instance();
    tips->CreateTip("one");
    tips->CreateTip("two");
    eng().RunFrames(2);
    ASSERT_EQ(tips->container->childCount(), 2u);
    EXPECT_EQ(Shown()->name(), "1");
    EXPECT_FALSE(tips->container->GetChild(0)->activeSelf());

    Shown()->GetComponent<engine::Button>()->Click(); // the template binds the tap to ClickTip
    EXPECT_EQ(tips->container->childCount(), 1u);
    EXPECT_EQ(Shown()->name(), "2");
    eng().RunFrames(1);
    EXPECT_EQ(engine::SceneObject::Find("1"), nullptr);

    tips->ClickTip();
    tips->ClickTip(); // nothing left: no effect
    EXPECT_EQ(tips->container->childCount(), 0u);
}

TEST_F(EventTipManagerTest, WithoutTheTemplateThereIsNoManager) {
    // The template must be gone before the restart, so that the new run cannot load it.
    std::filesystem::remove(packageDir() / "Resources" / "enentTip.json");
    RestartWith({});
    EXPECT_EQ(EventTipManager::Instance(), nullptr);
}

} // namespace
