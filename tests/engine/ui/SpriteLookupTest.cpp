/*
 * Checks where the sprites named in a UI template come from: the package's Resources first, then a
 * source added to the lookup, and failing both, a warning. The fixture writes one PNG into the
 * package, the test adds a source that counts its calls, and a template of four children gives
 * each outcome a node. The sprites, the log and the count together show who answered.
 */
#include "engine/ui/SpriteLookup.h"
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/io/Files.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/ui/Image.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/UiComponents.h"
#include "tests/common/EngineFixture.h"
#include "tests/common/MediaFixtures.h"

using namespace engine;

namespace {

class SpriteLookupTest : public testing_support::EngineTest {
protected:
    SpriteLookupTest() {
        RegisterUiComponents(eng().Components());
        std::filesystem::create_directories(packageDir() / "Resources" / "ui");
        const auto png = testing_support::MakePng(8, 4, [](int, int) { return Color32{255, 0, 0, 255}; });
        EXPECT_TRUE(WriteFileAtomic(packageDir() / "Resources" / "ui" / "bar.png",
                                    std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
    }
    static SceneObject* Build(const char* json) {
        auto t = Template::Parse(json);
        EXPECT_TRUE(t);
        return t ? t->Instantiate() : nullptr;
    }
    // Two pixels wide, so that the width alone tells it from the 8 by 4 PNG in the package.
    std::shared_ptr<Sprite> fromBundle_ = Sprite::Create(std::make_shared<Texture2D>(2, 2), {0, 0, 2, 2}, {0.5f, 0.5f});
};

TEST_F(SpriteLookupTest, TemplateSpritesComeFromTheResourcesThenTheSourcesElseAWarningNamesThem) {
    int asked = 0;
    Subscription bundles = SpriteLookup::Current().AddSource([&](std::string_view name) {
        ++asked;
        return name == "ui/bar" || name == "page_bg" ? fromBundle_ : nullptr;
    });
    auto* root = Build(R"({"name": "Page", "components": [{"type": "RectTransform"}], "children": [
        {"name": "Bar", "components": [{"type": "Image", "sprite": "ui/bar"}]},
        {"name": "Bg", "components": [{"type": "Image", "sprite": "page_bg"}]},
        {"name": "Star", "components": [{"type": "SpriteRenderer", "sprite": "page_bg"}]},
        {"name": "Lost", "components": [{"type": "Image", "sprite": "ui/nowhere"}]}]})");
    ASSERT_TRUE(root);
    const auto& bar = root->FindChild("Bar")->GetComponent<Image>()->sprite();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->rect().width, 8) << "the package's resource wins over a source";
    EXPECT_EQ(root->FindChild("Bg")->GetComponent<Image>()->sprite(), fromBundle_);
    EXPECT_EQ(root->FindChild("Star")->GetComponent<SpriteRenderer>()->sprite(), fromBundle_);
    EXPECT_FALSE(root->FindChild("Lost")->GetComponent<Image>()->sprite());
    EXPECT_EQ(log_.Messages(LogType::Warning),
              std::vector<std::string>{"SpriteLookup: no sprite \"ui/nowhere\" in Resources or the loaded bundles"});
    // Three calls for four nodes: page_bg twice, as the second node asks again, and ui/nowhere
    // once. The source knows ui/bar too but is not reached for it.
    EXPECT_EQ(asked, 3);

    // The name was found twice above, so a null answer now also shows that no earlier result is
    // kept and served.
    bundles.Reset();
    EXPECT_FALSE(SpriteLookup::Current().Find("page_bg")) << "a source is asked only while subscribed";
}

} // namespace
