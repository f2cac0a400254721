// The player in a window on a virtual X display: the sample's next page is what the window shows, as the
// player's own screenshot of the window's last frame.
#include "engine/io/Files.h"
#include "engine/media/Texture2D.h"
#include "tests/e2e/PlayerRun.h"
#include "tests/e2e/Xvfb.h"
#include "tools/content-server/ContentServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The settings' 1920x1080 screen scaled to fit 90 % of the 1280x720 display.
constexpr float kScale = 0.6f;

engine::Color32 At(const engine::Texture2D& shot, float screenX, float screenY) {
    return shot.GetPixel(static_cast<int>(screenX * kScale), static_cast<int>(screenY * kScale));
}

TEST(WindowTest, ThePlayerInAWindowShowsTheNextPageOfVersionTwo) {
    if (!e2e::Xvfb::Program())
        GTEST_SKIP() << "Xvfb is not installed (scripts/bootstrap)";
    e2e::Xvfb display(1280, 720);
    ::setenv("DISPLAY", display.display().c_str(), 1);
    // In sanitizer builds: the X, D-Bus and GL libraries SDL loads keep allocations to the end of the process
    // (some from libraries already unloaded, which no suppression can name). The player's own code is
    // leak-checked by the in-process suites; this run checks what the window shows.
    ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
    content_server::ContentServer server(e2e::SampleServer());
    e2e::PlayerRun run;
    run.ServeFrom(server.address());
    testing_support::TempDir dir;
    const auto shotFile = dir.path() / "window.png";

    // The window stays up after the hand-over until --max-seconds end it.
    const e2e::Launch launch = run.Run("android", 8, "--window --screenshot " + shotFile.string());
    EXPECT_EQ(launch.status, 0) << launch.output;
    EXPECT_TRUE(launch.Logged("player: window 1152x648")) << launch.output;
    EXPECT_TRUE(launch.Logged("NextPage>>> the game logic runs: content version 2")) << launch.output;
    EXPECT_TRUE(launch.Logged("player: screenshot " + shotFile.string()));

    const auto bytes = engine::ReadFileBytes(shotFile);
    ASSERT_TRUE(bytes) << launch.output;
    engine::Texture2D shot(1, 1);
    ASSERT_TRUE(shot.LoadImage(*bytes));
    ASSERT_EQ(shot.width(), 1152);
    ASSERT_EQ(shot.height(), 648);
    const engine::Color32 sky = At(shot, 40, 1040);
    EXPECT_GT(sky.b, sky.r) << "version 2's sky-blue background";
    const engine::Color32 dress = At(shot, 580, 480); // the doll's middle
    EXPECT_NEAR(dress.r, 140, 12);
    EXPECT_NEAR(dress.g, 191, 12);
    EXPECT_NEAR(dress.b, 242, 12);
    const engine::Color32 crown = At(shot, 1600, 540); // version 2's new item on its shelf
    EXPECT_GT(crown.r, 200);
    EXPECT_LT(crown.b, 100);
}

} // namespace
