/*
 * Checks the device helpers: tablet detection, network state, the store page for ratings and the
 * single instance. The first two set the engine's application state and read the static answers at
 * once. The instance takes its activity from the installed host when it starts, so the host has to
 * come first and a frame has to run.
 */
#include "runtime/services/ExtraToolManager.h"

#include "engine/host/DesktopHost.h"
#include "engine/host/UrlOpener.h"
#include "tests/runtime/services/ServicesFixture.h"

using namespace services_test;
using engine::NetworkReachability;
using engine::Platform;
using resident::ExtraToolManager;

namespace {

class ExtraToolManagerTest : public ServicesTest {};

TEST_F(ExtraToolManagerTest, TabletSizesCountExactlyAndOnlyOnAndroidOutsideTheEditor) {
    // Orientation matters: 1200x1920 is a tablet, the same screen turned to 1920x1200 is not. The
    // editor also answers true for a tablet size, while iOS and desktop answer false.
    struct Case {
        Platform platform;
        int width, height;
        bool tablet;
    } cases[] = {
        {Platform::Android, 1200, 1920, true},  {Platform::Android, 1920, 1200, false},
        {Platform::Android, 1600, 2560, true},  {Platform::Android, 1200, 2000, true},
        {Platform::Android, 1080, 1920, false}, {Platform::IOS, 1200, 1920, false},
        {Platform::Desktop, 1200, 1920, false}, {Platform::Editor, 1600, 2560, true},
        {Platform::Editor, 2560, 1600, false},
    };
    for (auto& c : cases) {
        eng().App().SetPlatform(c.platform);
        eng().App().SetScreenSize(c.width, c.height);
        EXPECT_EQ(ExtraToolManager::IsAndroidTablet(), c.tablet)
            << engine::PlatformName(c.platform) << " " << c.width << "x" << c.height;
    }
}

TEST_F(ExtraToolManagerTest, NetworkStateFollowsTheEnginesReachability) {
    struct Case {
        NetworkReachability reach;
        // Carrier data counts as a network but not as wifi, so the two answers differ only there.
        bool net, wifi;
    } cases[] = {{NetworkReachability::NotReachable, false, false},
                 {NetworkReachability::ReachableViaCarrierDataNetwork, true, false},
                 {NetworkReachability::ReachableViaLocalAreaNetwork, true, true}};
    for (auto& c : cases) {
        eng().App().SetInternetReachability(c.reach);
        EXPECT_EQ(ExtraToolManager::netAvailable(), c.net);
        EXPECT_EQ(ExtraToolManager::isWifi(), c.wifi);
    }
}

TEST_F(ExtraToolManagerTest, RateUsReportsAndOpensTheStorePage) {
    // Without ready analytics the event would be queued and not yet show up in Sent.
    ReadyAnalytics();
    ExtraToolManager::Instance()->StartAutoRateUs();
    EXPECT_EQ(Sent().back(), (SentEvent{"system_rate_us", {}}));
    EXPECT_EQ(log_.Messages(engine::LogType::Warning).back(), "market://details?id=com.nwt.mainapp");
    EXPECT_EQ(engine::UrlOpener::Current().opened(), (std::vector<std::string>{"market://details?id=com.nwt.mainapp"}));
}

TEST_F(ExtraToolManagerTest, OneInstanceTakingTheActivityWhenItStarts) {
    auto host = engine::DesktopHost::Install();
    auto* tools = ExtraToolManager::Instance();
    EXPECT_EQ(tools->gameObject().name(), "[ExtraToolManager]");
    EXPECT_EQ(ExtraToolManager::Instance(), tools);
    // A second component does not replace the first: its whole object is marked for destruction
    // while the first instance stays.
    auto* second = engine::SceneObject::Create("Other")->AddComponent<ExtraToolManager>();
    EXPECT_TRUE(second->gameObject().IsDestroying());
    // The start runs with this frame; playerClass and the activity are read only after it.
    eng().RunFrame();
    EXPECT_TRUE(tools->playerClass.has_value());
    EXPECT_TRUE(tools->activity.Call<bool>("isTablet") == host->settings().tablet);
    // The one call counted is the one made just above, so starting the manager did not ask by
    // itself.
    EXPECT_EQ(host->CallCount("isTablet"), 1u);
}

} // namespace
