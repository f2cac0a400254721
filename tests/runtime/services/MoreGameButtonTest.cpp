/*
 * Drives the more-games button on a phone and checks which icon comes next, when it appears, and
 * what a tap reports and opens. A test fills the services' list with Entries, starts the button
 * with Place, then steps time with RunSeconds and reads the button's image and index. The list,
 * the preferences and the recorded events belong to the running services, so a starting index must
 * be stored before the button starts or is enabled again.
 */
#include "runtime/services/MoreGameButton.h"

#include "engine/io/Prefs.h"
#include "engine/media/Sprite.h"
#include "engine/media/Texture2D.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "tests/runtime/services/ConfigBuilder.h"

#include <limits>

using namespace services_test;
using resident::MoreGameButton;
using resident::MoregameStruct;

namespace {

class MoreGameButtonTest : public PhoneTest {
protected:
    // More-games entries; those named in `withIcon` have a loaded icon.
    void Entries(const std::vector<std::string>& names, const std::vector<std::string>& withIcon) {
        // Replaces any earlier list with an empty one, so a second call does not add to the first.
        auto& list = sdk().moregameList.emplace();
        for (auto& n : names) {
            MoregameStruct m;
            m.store_id = "com.nwt." + n;
            m.icon_name = n + ".png";
            // Entries not named here keep an empty sprite, which is what makes the button pass
            // over them.
            if (std::find(withIcon.begin(), withIcon.end(), n) != withIcon.end())
                m.sprite =
                    engine::Sprite::Create(std::make_shared<engine::Texture2D>(4, 4), {0, 0, 4, 4}, {0.5f, 0.5f});
            list.push_back(m);
        }
    }
    // Returns after one frame: the button has started, but no icon is up yet. EXPECT does not end
    // the test, so a failure reaches the caller as null.
    MoreGameButton* Place() {
        auto* object = MoreGameButton::ShowMoreGameBtn();
        EXPECT_NE(object, nullptr);
        eng().RunFrame(); // starts
        return object ? object->GetComponent<MoreGameButton>() : nullptr;
    }
    engine::Image& Icon(MoreGameButton* b) { return *b->m_childImage; }
    // Assumes 60 frames a second; adding 0.5 rounds to the nearest frame before the cast cuts the
    // fraction off, so 0.9 s gives 54 frames.
    void RunSeconds(double s) { eng().RunFrames(static_cast<int>(s * 60 + 0.5)); }
    std::vector<std::string> Stores() {
        std::vector<std::string> urls;
        for (auto& c : host_->calls())
            if (c.method == "openApplicationMarket")
                urls.push_back(std::get<std::string>(c.args[0]));
        return urls;
    }
};

TEST_F(MoreGameButtonTest, OnlyEntriesWithIconsAreShownAndSkippedOnesAreRemembered) {
    Entries({"a", "b", "c"}, {"b"});
    auto* button = Place();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->gameObject().name(), "[MoreGameButton]");
    EXPECT_FALSE(Icon(button).raycastTarget()); // nothing on show yet: no touches
    EXPECT_EQ(Icon(button).color().a, 0);
    RunSeconds(0.9); // 0.1 s, the 0.3 s spin, the 0.3 s fade in, and a margin
    const auto& b = (*sdk().moregameList)[1].sprite;
    // Samples at 0.9, 6.3 and 11.7 s. After b (1) the button passes c (2) and a (0), so each round
    // ends on b with 0 stored; the index on show is not the stored one.
    for (int cycle = 0; cycle < 3; ++cycle) {
        EXPECT_EQ(Icon(button).sprite(), b) << cycle;
        EXPECT_FLOAT_EQ(Icon(button).color().a, 1);
        EXPECT_EQ(button->m_iconIndex, 1);
        EXPECT_TRUE(Icon(button).raycastTarget());
        EXPECT_EQ(engine::Prefs::GetInt("moregameicon"), 0); // a and c were skipped and stored; a last
        RunSeconds(5.4);
    }
    EXPECT_EQ(button->m_bgImage->color(), (engine::Color{1, 1, 1, 1}));
}

// The next icon is the stored index plus one, wrapped into the three entries: -2 gives -1, which
// wraps to 2, and 4 gives 5, also 2. The largest int must not overflow on the way: 2147483647
// leaves 1 when divided by 3, and one more is 2.
TEST_F(MoreGameButtonTest, AStoredIndexOutsideTheListWrapsIntoIt) {
    Entries({"a", "b", "c"}, {"a", "b", "c"});
    const std::pair<int, int> cases[] = {{-1, 0},
                                         {-2, 2},
                                         {-3, 1},
                                         {-7, 0},
                                         {4, 2},
                                         {std::numeric_limits<int>::min(), 2},
                                         {std::numeric_limits<int>::max(), 2}};
    for (auto [stored, shown] : cases) {
        engine::Prefs::SetInt("moregameicon", stored);
        auto* button = Place();
        ASSERT_NE(button, nullptr);
        RunSeconds(0.5);
        EXPECT_EQ(button->m_iconIndex, shown) << stored;
        EXPECT_EQ(Icon(button).sprite(), (*sdk().moregameList)[static_cast<std::size_t>(shown)].sprite) << stored;
        // Removes the button at once, so the next case starts a new one from its own stored index.
        engine::Object::DestroyImmediate(&button->gameObject());
    }
}

TEST_F(MoreGameButtonTest, TheButtonSpinsAndFadesBeforeEachIcon) {
    Entries({"a"}, {"a"});
    auto* button = Place();
    // 15 frames end at 0.25 s, inside the spin from 0.1 to 0.4 s, so the rotation is caught
    // midway.
    RunSeconds(0.25); // 0.1 s wait, then the 0.3 s spin
    EXPECT_NE(button->transform().localRotation(), engine::Quaternion::Identity());
    eng().GetTime().timeScale = 0; // the spin and the fades ignore the time scale
    eng().RunFrames(30);
    EXPECT_NEAR(Icon(button).color().a, 0, 1e-4);
}

TEST_F(MoreGameButtonTest, ATapReportsAndOpensTheStoreWithTheCampaign) {
    engine::Prefs::SetString("moregamefrom", "home");
    Entries({"moregame_puzzle", "moregamefun"}, {"moregame_puzzle", "moregamefun"});
    auto* button = Place();
    RunSeconds(0.5);
    Icon(button).gameObject().GetComponent<engine::Button>()->Click();
    const std::string ads = "ads_id=KIVA517RGP-Phone-Moregame-v2.1.0";
    auto sent = Sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[sent.size() - 3], (SentEvent{"moregame_show", {ads}}));
    EXPECT_EQ(sent[sent.size() - 2], (SentEvent{"button_click", {"from=home", "button=moregame"}}));
    EXPECT_EQ(sent.back(),
              (SentEvent{"moregame_clicked", {"icon=moregame_puzzle.png", "store_id=com.nwt.moregame_puzzle", ads}}));
    RunSeconds(0.5); // the next icon follows at once
    EXPECT_EQ(button->m_iconIndex, 1);
    Icon(button).gameObject().GetComponent<engine::Button>()->Click();
    // The utm fields are percent-encoded (%3D is =, %26 is &) so that they travel as one referrer
    // value. In the campaign, moregame is shortened to mg: moregame_puzzle becomes mg_puzzle.
    const std::string referrer = "&referrer=utm_source%3Dmoregame%26utm_medium%3Dmoregame%26utm_campaign%3D";
    EXPECT_EQ(Stores(),
              (std::vector<std::string>{"market://details?id=com.nwt.moregame_puzzle" + referrer + "mg_puzzle",
                                        "market://details?id=com.nwt.moregamefun" + referrer + "mgfun"}));
}

TEST_F(MoreGameButtonTest, WithoutAListTheButtonKeepsTryingEveryFiveSeconds) {
    auto* button = Place();
    RunSeconds(3);
    // Filled at 3 s, in the middle of the wait: the icon is still missing at 4.5 s and there at
    // 5.5 s.
    Entries({"a"}, {"a"});
    RunSeconds(1.5);
    EXPECT_EQ(Icon(button).sprite(), nullptr); // still waiting out the 5 s
    RunSeconds(1);
    EXPECT_NE(Icon(button).sprite(), nullptr);
}

TEST_F(MoreGameButtonTest, DisablingStopsTheCycleAndEnablingShowsAgain) {
    Entries({"a", "b"}, {"a", "b"});
    auto* button = Place();
    RunSeconds(0.5);
    EXPECT_EQ(button->m_iconIndex, 0);
    button->gameObject().SetActive(false);
    EXPECT_EQ(button->m_iconIndex, -1);
    EXPECT_FALSE(button->iconRoutine.Running());
    // Disabling has reset m_iconIndex, so the place in the list comes from this preference: 0
    // leads to index 1.
    engine::Prefs::SetInt("moregameicon", 0);
    button->gameObject().SetActive(true);
    RunSeconds(0.5);
    EXPECT_EQ(button->m_iconIndex, 1); // resumed after the stored index
    auto names = SentNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "moregame_show"), 2);
}

TEST_F(MoreGameButtonTest, HostNotificationsRaiseTheButtonsEvents) {
    auto* button = Place();
    int appeared = 0, disappeared = 0;
    button->OnMoreGameAppear.Add([&] { ++appeared; });
    button->OnMoreGameDisappear.Add([&] { ++disappeared; });
    // The counts are read without running a frame, so the events must be raised inside
    // SendMessage. The third message is logged but raises neither event.
    button->gameObject().SendMessage("OnMoreGameDidAppear", std::string("x"));
    button->gameObject().SendMessage("OnMoreGameDidDisappear", std::string("x"));
    button->gameObject().SendMessage("OnMoreGameDownloadImagesFinished", std::string("x"));
    EXPECT_EQ(appeared, 1);
    EXPECT_EQ(disappeared, 1);
    EXPECT_TRUE(log_.Contains(">>>>>>OnMoreGameDidAppear"));
    EXPECT_TRUE(log_.Contains(">>>>>>OnMoreGameDownloadImagesFinished"));
    EXPECT_EQ(button->PublicEventNames(), (std::vector<std::string>{"OnMoreGameAppear", "OnMoreGameDisappear"}));
}

} // namespace
