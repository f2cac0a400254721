// The player in a window on a virtual X display, played as a person plays it: the X pointer dragged with
// real motion (quick flicks too) and clicked, keys pressed, and what the display shows read as it goes.
#include "engine/io/Files.h"
#include "tests/common/Command.h"
#include "tests/e2e/PlayerProcess.h"
#include "tests/e2e/PlayerRun.h"
#include "tests/e2e/Programs.h"
#include "tests/e2e/Xvfb.h"
#include "tools/content-server/ContentServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using engine::Color32;

// The settings' screen, in whose pixels (from the top left, as on a picture) the page is laid out.
constexpr float kScreenW = 1920, kScreenH = 1080;
// Where the page's parts are on that screen.
struct Point {
    float x, y;
};
constexpr Point kHatShelf{1400, 320}, kScarfShelf{1640, 320}, kShoesShelf{1400, 530};
constexpr Point kHead{580, 250}, kNeck{590, 420}, kFeet{580, 900};
constexpr Point kHatOnHead{580, 245}, kHatOnShelf{1400, 305}, kShoesOnFeet{550, 947};
constexpr Point kAdCloseDuringVideo{1864, 56}, kAdCloseEndImage{1824, 96}, kReset{990, 980};
constexpr Point kCentre{960, 540}, kTopLeft{40, 40}, kBarEnd{1160, 900}, kMoreGames{1800, 100};

bool Pink(Color32 c) {
    return c.r > 200 && c.g < 150 && c.b > 90;
}

// The player's window on the display, found by its title.
struct WindowPlace {
    std::string id;
    int x = 0, y = 0, width = 0, height = 0;
};

std::optional<WindowPlace> FindWindow(const std::string& title) {
    const auto run = testing_support::RunCommand("xdotool search --name '" + title + "' getwindowgeometry --shell");
    if (run.status != 0)
        return std::nullopt;
    WindowPlace w;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "WINDOW")
            w.id = value;
        else if (key == "X")
            w.x = std::stoi(value);
        else if (key == "Y")
            w.y = std::stoi(value);
        else if (key == "WIDTH")
            w.width = std::stoi(value);
        else if (key == "HEIGHT")
            w.height = std::stoi(value);
    }
    if (w.id.empty() || w.width <= 0 || w.height <= 0)
        return std::nullopt;
    return w;
}

// Runs a command of the test (xdotool), which must succeed.
void Shell(const std::string& command) {
    const auto run = testing_support::RunCommand(command);
    EXPECT_EQ(run.status, 0) << command << ": " << run.output;
}

class Person {
public:
    Person(const e2e::Xvfb& display, WindowPlace window) : display_(display), window_(std::move(window)) {}

    // A screen point as display pixels: the screen is scaled to fit the window, keeping its shape, centred.
    std::pair<int, int> At(Point p) const {
        const float w = static_cast<float>(window_.width), h = static_cast<float>(window_.height);
        const float scale = std::min(w / kScreenW, h / kScreenH);
        return {window_.x + static_cast<int>((w - kScreenW * scale) / 2 + p.x * scale),
                window_.y + static_cast<int>((h - kScreenH * scale) / 2 + p.y * scale)};
    }
    // A point of the window itself, from its top left, in display pixels.
    Color32 WindowPixel(int x, int y) const {
        const auto screen = display_.Screen();
        return screen ? screen->Pixel(window_.x + x, window_.y + y) : Color32{};
    }
    Color32 Pixel(Point p) const {
        const auto screen = display_.Screen();
        const auto [x, y] = At(p);
        return screen ? screen->Pixel(x, y) : Color32{};
    }
    // Presses at from, moves there in steps (a pause between them) and lets go.
    void Drag(Point from, Point to, int steps, double pause) const {
        std::ostringstream c;
        auto [x0, y0] = At(from);
        c << "xdotool mousemove " << x0 << " " << y0 << " mousedown 1";
        for (int i = 1; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            const auto [x, y] = At({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
            c << " sleep " << pause << " mousemove " << x << " " << y;
        }
        c << " mouseup 1";
        Shell(c.str());
    }
    void Click(Point p) const {
        const auto [x, y] = At(p);
        Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    void Key(const std::string& keys) const { Shell("xdotool windowfocus --sync " + window_.id + " key " + keys); }

private:
    const e2e::Xvfb& display_;
    WindowPlace window_;
};

// The samples SDL's disk driver wrote (32-bit floats) that reached full scale.
std::pair<std::size_t, float> ClippedAndPeak(const fs::path& file) {
    const auto bytes = engine::ReadFileBytes(file).value_or(std::vector<uint8_t>{});
    std::size_t clipped = 0;
    float peak = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        float s = 0;
        std::memcpy(&s, bytes.data() + i, 4);
        clipped += std::fabs(s) >= 1.0f;
        peak = std::max(peak, std::fabs(s));
    }
    return {clipped, peak};
}

// The sample's server tree in a folder of the test, its services configuration naming this server.
void ServeSample(const fs::path& root, const std::string& address) {
    for (const auto& entry : fs::recursive_directory_iterator(root / "config")) {
        if (entry.path().extension() != ".json")
            continue;
        std::string text = engine::ReadFile(entry.path()).value();
        for (std::size_t at; (at = text.find("http://127.0.0.1:8080")) != std::string::npos;)
            text.replace(at, 21, address);
        ASSERT_TRUE(engine::WriteFileAtomic(entry.path(), text));
    }
}

// The sample's launch in a window on a virtual display of its own, against a content server of its own, the
// sound recorded by SDL's disk driver.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!e2e::Xvfb::Program() || !e2e::FindProgram("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/bootstrap)";
        display_.emplace(1280, 720);
        ::setenv("DISPLAY", display_->display().c_str(), 1);
        // In sanitizer builds: the X, D-Bus and GL libraries SDL loads keep allocations to the end of the
        // process (some from libraries already unloaded, which no suppression can name). The player's own code
        // is leak-checked by the in-process suites; this run checks what the window shows.
        ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
        fs::copy(e2e::SampleServer(), dir_.path() / "server", fs::copy_options::recursive);
        server_.emplace(dir_.path() / "server");
        ServeSample(dir_.path() / "server", server_->address());
        run_.ServeFrom(server_->address());
        const fs::path settings = dir_.path() / "settings.json";
        ASSERT_TRUE(engine::WriteFileAtomic(settings, run_.settings().dump()));
        std::ostringstream command;
        command << "exec env -u LOG_QUIET SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" << audio() << " " << PLAYER_PATH
                << " --package " << run_.package() << " --data " << run_.data() << " --settings " << settings
                << " --platform android --window --max-seconds 120";
        player_.emplace(command.str(), dir_.path() / "player.log");
    }

    fs::path audio() const { return dir_.path() / "audio.raw"; }

    // Gone in reverse order: the player stops first, the folder goes last.
    testing_support::TempDir dir_;
    std::optional<e2e::Xvfb> display_;
    std::optional<content_server::ContentServer> server_;
    e2e::PlayerRun run_;
    std::optional<e2e::PlayerProcess> player_;
};

TEST_F(WindowTest, APersonPlaysTheWholePageInTheWindow) {
    auto& player = *player_;
    const auto& display = *display_;
    // The launch page: its background and its bar, with the window titled with the game's name.
    std::optional<WindowPlace> window;
    ASSERT_TRUE(e2e::WaitUntil(30, [&] { return (window = FindWindow("Dress-up")).has_value(); })) << player.Output();
    const Person person(display, *window);
    EXPECT_TRUE(e2e::WaitUntil(30,
                               [&] {
                                   const Color32 sky = person.Pixel(kTopLeft), groove = person.Pixel(kBarEnd);
                                   return sky.b > 240 && sky.g < 200 && sky.r > 160 && groove.r < 140 &&
                                          groove.g < 90 && groove.b > 90;
                               }))
        << "no launch background and bar: " << player.Output();

    ASSERT_TRUE(player.WaitForLine("NextPage>>> the game logic runs: content version 2", 60)) << player.Output();
    // The wardrobe's icons arrive from the content's atlas.
    ASSERT_TRUE(e2e::WaitUntil(10, [&] { return Pink(person.Pixel(kHatOnShelf)); })) << player.Output();

    // A slow drag, a drag, and a quick flick onto the feet: each item in its slot.
    person.Drag(kHatShelf, kHead, 15, 0.03);
    ASSERT_TRUE(player.WaitForLine("NextPage>>> the doll wears the hat", 10)) << player.Output();
    EXPECT_TRUE(e2e::WaitUntil(5, [&] { return Pink(person.Pixel(kHatOnHead)); })) << "the hat is not on her head";
    person.Drag(kScarfShelf, kNeck, 10, 0.03);
    ASSERT_TRUE(player.WaitForLine("NextPage>>> the doll wears the scarf", 10)) << player.Output();
    EXPECT_TRUE(e2e::WaitUntil(5, [&] {
        for (float dx = -40; dx <= 0; dx += 4) // the scarf's band under her chin, left of its end
            if (const Color32 c = person.Pixel({kNeck.x + dx, kNeck.y + 15}); c.g > c.r + 40 && c.g > c.b)
                return true;
        return false;
    })) << "the scarf is not at her neck";
    person.Drag(kShoesShelf, kFeet, 3, 0.015);
    ASSERT_TRUE(player.WaitForLine("NextPage>>> the doll wears the shoes", 10)) << player.Output();
    EXPECT_TRUE(e2e::WaitUntil(5, [&] {
        const Color32 c = person.Pixel(kShoesOnFeet);
        return c.b > 150 && c.b > c.r && c.r > c.g;
    })) << "the shoes are not on her feet";

    // Dressed: the reward, then the house ad, shown and closed.
    ASSERT_TRUE(player.WaitForLine("NextPage>>> all dressed!", 5)) << player.Output();
    ASSERT_TRUE(player.WaitForLine("SDKManage Video Play", 10)) << player.Output();
    EXPECT_TRUE(e2e::WaitUntil(5, [&] {
        const Color32 c = person.Pixel(kCentre);
        return c.r < 20 && c.g < 20 && c.b < 20;
    })) << "no ad over the page";
    ASSERT_TRUE(e2e::WaitUntil(15, [&] { return person.Pixel(kAdCloseDuringVideo).r > 200; })) << "no close";
    person.Click(kAdCloseDuringVideo);
    ASSERT_TRUE(player.WaitForLine("SDKManage Video GotoStore", 5)) << player.Output();
    EXPECT_TRUE(e2e::WaitUntil(5, [&] { return person.Pixel(kCentre).b > 200; })) << "no end image";
    person.Click(kAdCloseEndImage);
    ASSERT_TRUE(player.WaitForLine("NextPage>>> the ad was shown", 5)) << player.Output();
    EXPECT_TRUE(e2e::WaitUntil(5, [&] {
        const Color32 sky = person.Pixel(kTopLeft);
        return sky.g > 190 && sky.b > 240;
    })) << "the page is not back";

    // The reset: the hat leaves her head for its shelf.
    person.Click(kReset);
    ASSERT_TRUE(player.WaitForLine("NextPage>>> reset", 5)) << player.Output();
    EXPECT_TRUE(e2e::WaitUntil(5, [&] { return Pink(person.Pixel(kHatOnShelf)) && !Pink(person.Pixel(kHatOnHead)); }))
        << "the hat did not go back";

    // The more-games button: a tap opens the store page of the game it shows, through the host.
    person.Click(kMoreGames);
    EXPECT_TRUE(player.WaitForLine("DesktopHost>>> openApplicationMarket", 5)) << player.Output();

    // Made taller than the screen's shape, the window shows the whole page scaled down, with bars above and
    // below it.
    Shell("xdotool windowsize --sync " + window->id + " 800 700");
    std::optional<WindowPlace> resized;
    ASSERT_TRUE(e2e::WaitUntil(5, [&] { return (resized = FindWindow("Dress-up")) && resized->width == 800; }));
    const Person later(display, *resized);
    EXPECT_TRUE(e2e::WaitUntil(5, [&] {
        const Color32 bar = later.WindowPixel(400, 10), sky = later.Pixel(kTopLeft);
        return bar.r < 10 && bar.g < 10 && bar.b < 10 && sky.g > 190 && sky.b > 240 && Pink(later.Pixel(kHatOnShelf));
    })) << "the page is not scaled into the resized window";

    // Esc closes the window: the run ends at once, handed over.
    later.Key("Escape");
    EXPECT_EQ(player.WaitForExit(20), 0) << player.Output();
    const auto [clipped, peak] = ClippedAndPeak(audio());
    EXPECT_EQ(clipped, 0u);
    EXPECT_GT(peak, 0.01f) << "nothing was heard";
}

// Ctrl+Q quits as in other desktop programs: the run ends cleanly, handed over.
TEST_F(WindowTest, CtrlQQuits) {
    ASSERT_TRUE(player_->WaitForLine("NextPage>>> the game logic runs", 60)) << player_->Output();
    std::optional<WindowPlace> window;
    ASSERT_TRUE(e2e::WaitUntil(5, [&] { return (window = FindWindow("Dress-up")).has_value(); }));
    Person(*display_, *window).Key("ctrl+q");
    EXPECT_EQ(player_->WaitForExit(20), 0) << player_->Output();
}

} // namespace
