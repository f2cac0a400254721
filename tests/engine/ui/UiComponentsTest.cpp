/*
 * Checks the UI components on small object trees, built from JSON templates or by hand. The
 * fixture registers the component types so that a template can name them; the tests then set
 * values and read back what the components and the object's RectTransform report. No frame is run
 * here, so an expected effect has to be in place as soon as the setter, AddComponent or Click
 * returns.
 */
#include "engine/ui/UiComponents.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/RawImage.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/Text.h"
#include "tests/common/EngineFixture.h"

using namespace engine;

namespace {

class UiTest : public testing_support::EngineTest {
protected:
    UiTest() { RegisterUiComponents(eng().Components()); }
    // Reports a parse error with its message and returns null, so a caller has to assert the
    // result before using it. EXPECT is used because a gtest ASSERT cannot stand in a function
    // that returns a value.
    static SceneObject* Build(const char* json) {
        std::string error;
        auto t = Template::Parse(json, &error);
        EXPECT_TRUE(t) << error;
        return t ? t->Instantiate() : nullptr;
    }
};

TEST_F(UiTest, TemplatesNameTheUiComponentsAndTheirSettings) {
    // The page is a UI rectangle from the start, so its children are placed in it, not in the screen.
    auto* root = Build(R"({"name": "Page", "components": [
            {"type": "RectTransform"},
            {"type": "Canvas", "sortingLayerName": "UI", "sortingOrder": 5, "overrideSorting": true},
            {"type": "CanvasGroup", "alpha": 0.5, "blocksRaycasts": false}],
        "children": [
            {"name": "Bar", "components": [
                {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 0], "sizeDelta": [0, 40],
                 "anchoredPosition": [3, 4], "pivot": [0, 1]},
                {"type": "Image", "sprite": "ui/bar.png", "fillAmount": 0.25, "color": [1, 0, 0, 1],
                 "raycastTarget": false}]},
            {"name": "Photo", "components": [{"type": "RawImage", "texture": "photo"}]},
            {"name": "Label", "components": [{"type": "Text", "text": "你好", "font": "chineseFont", "fontSize": 30}]},
            {"name": "Ok", "components": [{"type": "Button"}]},
            {"name": "Star", "components": [
                {"type": "SpriteRenderer", "sprite": "star", "sortingLayerName": "Front", "sortingOrder": -2}]}]})");
    ASSERT_TRUE(root);
    auto* canvas = root->GetComponent<Canvas>();
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->sortingLayerName(), "UI");
    EXPECT_EQ(canvas->sortingOrder(), 5);
    EXPECT_TRUE(canvas->overrideSorting());
    EXPECT_FLOAT_EQ(root->GetComponent<CanvasGroup>()->alpha(), 0.5f);
    EXPECT_FALSE(root->GetComponent<CanvasGroup>()->blocksRaycasts());

    auto* bar = root->FindChild("Bar");
    // The RectTransform takes the place of the object's transform, so it is reached through
    // transform(); the cast gives null if the object still has a plain one.
    auto* rect = dynamic_cast<RectTransform*>(&bar->transform());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->anchorMax(), (Vector2{1, 0}));
    EXPECT_EQ(rect->sizeDelta(), (Vector2{0, 40}));
    EXPECT_EQ(rect->anchoredPosition(), (Vector2{3, 4}));
    EXPECT_EQ(rect->pivot(), (Vector2{0, 1}));
    auto* image = bar->GetComponent<Image>();
    EXPECT_EQ(image->spriteName(), "ui/bar.png");
    EXPECT_FLOAT_EQ(image->fillAmount(), 0.25f);
    EXPECT_EQ(image->color(), (Color{1, 0, 0, 1}));
    EXPECT_FALSE(image->raycastTarget());

    EXPECT_EQ(root->FindChild("Photo")->GetComponent<RawImage>()->textureName(), "photo");
    auto* label = root->FindChild("Label")->GetComponent<Text>();
    EXPECT_EQ(label->text(), "你好");
    EXPECT_EQ(label->fontName(), "chineseFont");
    EXPECT_EQ(label->fontSize(), 30);
    EXPECT_TRUE(root->FindChild("Ok")->GetComponent<Button>());
    auto* star = root->FindChild("Star")->GetComponent<SpriteRenderer>();
    EXPECT_EQ(star->spriteName(), "star");
    EXPECT_EQ(star->sortingLayerName(), "Front");
    EXPECT_EQ(star->sortingOrder(), -2);
    // Right values are not enough: building the template must not have logged an error either.
    EXPECT_TRUE(log_.Messages(LogType::Error).empty());
}

TEST_F(UiTest, UiElementsGiveTheirObjectARectTransform) {
    auto* obj = SceneObject::Create("Icon");
    obj->transform().SetLocalPosition({1, 2, 3});
    obj->AddComponent<Image>();
    // Adding the Image swaps the plain transform for a RectTransform that takes over its position,
    // so transform() is asked for after the swap.
    auto* rect = dynamic_cast<RectTransform*>(&obj->transform());
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->localPosition(), (Vector3{1, 2, 3}));
    // The size marks this RectTransform: a fresh one put in by Text would not have it.
    rect->SetSizeDelta({7, 7});
    obj->AddComponent<Text>(); // an existing RectTransform stays
    EXPECT_EQ(dynamic_cast<RectTransform*>(&obj->transform())->sizeDelta(), (Vector2{7, 7}));
}

TEST_F(UiTest, FillAmountAndAlphaStayInRange) {
    auto* image = SceneObject::Create("Bar")->AddComponent<Image>();
    image->SetFillAmount(1.5f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1);
    image->SetFillAmount(-0.5f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 0);
    auto* group = image->gameObject().AddComponent<CanvasGroup>();
    group->SetAlpha(2);
    EXPECT_FLOAT_EQ(group->alpha(), 1);
}

TEST_F(UiTest, NativeSizeIsTheSpritesPixelsAtTheCanvasScale) {
    auto* canvasObject = SceneObject::Create("Canvas");
    auto* canvas = canvasObject->AddComponent<Canvas>();
    auto* obj = SceneObject::Create("Ad", canvasObject);
    auto* image = obj->AddComponent<Image>();
    auto* rect = dynamic_cast<RectTransform*>(&obj->transform());
    // The anchors are spread first so that the effect shows: without a sprite anchorMax stays at
    // (1, 1), with one it moves onto anchorMin at (0, 0).
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    image->SetNativeSize(); // no sprite: nothing
    EXPECT_EQ(rect->anchorMax(), (Vector2{1, 1}));

    auto tex = std::make_shared<Texture2D>(300, 200);
    // The sprite covers only 120 by 80 of the 300 by 200 texture, so the size must come from the
    // sprite's rectangle.
    image->SetSprite(Sprite::Create(tex, {0, 0, 120, 80}, {0.5f, 0.5f}, 100));
    image->SetNativeSize();
    EXPECT_EQ(rect->anchorMax(), (Vector2{0, 0}));
    EXPECT_EQ(rect->sizeDelta(), (Vector2{120, 80}));

    image->SetSprite(Sprite::Create(tex, {0, 0, 120, 80}, {0.5f, 0.5f}, 200));
    canvas->SetReferencePixelsPerUnit(100);
    // The size is the sprite's pixels times the canvas's reference over the sprite's own pixels
    // per unit: 120 * 100 / 200 = 60 and 80 * 100 / 200 = 40.
    image->SetNativeSize();
    EXPECT_EQ(rect->sizeDelta(), (Vector2{60, 40}));
}

TEST_F(UiTest, CanvasGroupsThatDoNotBlockLetHitTestsThrough) {
    auto* root = SceneObject::Create("Root");
    auto* group = root->AddComponent<CanvasGroup>();
    // Middle has no group of its own, so the setting on Root has to reach down two levels.
    auto* middle = SceneObject::Create("Middle", root);
    auto* image = SceneObject::Create("Image", middle)->AddComponent<Image>();
    EXPECT_TRUE(image->ReceivesHitTests());
    group->SetBlocksRaycasts(false);
    EXPECT_FALSE(image->ReceivesHitTests());
    group->SetEnabled(false); // a disabled group has no say
    EXPECT_TRUE(image->ReceivesHitTests());
    image->SetRaycastTarget(false);
    EXPECT_FALSE(image->ReceivesHitTests());
    // The image takes hit tests again here, so only the inactive parent can explain the last
    // false.
    image->SetRaycastTarget(true);
    middle->SetActive(false);
    EXPECT_FALSE(image->ReceivesHitTests());
}

TEST_F(UiTest, NestedCanvasesFindTheirRoot) {
    auto* outer = SceneObject::Create("Outer");
    auto* root = outer->AddComponent<Canvas>();
    auto* item = SceneObject::Create("Item", SceneObject::Create("Panel", outer));
    auto* own = item->AddComponent<Canvas>();
    EXPECT_EQ(own->rootCanvas(), root);
    EXPECT_FALSE(own->isRootCanvas());
    EXPECT_TRUE(root->isRootCanvas());
    // The search starts at the object itself: Item finds its own canvas, while Panel, which has
    // none, finds the one above.
    EXPECT_EQ(Canvas::Of(*item), own);
    EXPECT_EQ(Canvas::Of(*item->parent()), root);
    // A disabled canvas no longer counts as a root, so the nested one becomes its own.
    root->SetEnabled(false);
    EXPECT_TRUE(own->isRootCanvas());
}

TEST_F(UiTest, AButtonClicksOnlyWhileActiveAndEnabled) {
    auto* button = SceneObject::Create("Ok")->AddComponent<Button>();
    int clicks = 0;
    Subscription s = button->onClick.Subscribe([&] { ++clicks; });
    button->Click();
    EXPECT_EQ(clicks, 1);
    button->SetEnabled(false);
    button->Click();
    // Enabled again before its object is switched off, so that each condition is tested alone.
    button->SetEnabled(true);
    button->gameObject().SetActive(false);
    button->Click();
    EXPECT_EQ(clicks, 1);
    // With the button active again, only the ended subscription can keep the count at 1.
    button->gameObject().SetActive(true);
    s.Reset();
    button->Click();
    EXPECT_EQ(clicks, 1);
}

} // namespace
