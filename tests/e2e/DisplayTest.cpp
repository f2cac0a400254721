// The player's window and picture code is a module it opens from its own folder only when a run asks for a
// window or a picture: a headless launch loads no SDL library, --screenshot and a play script's pictures load
// it and draw, and a player whose module is missing says so and exits 2.
#include "engine/io/Files.h"
#include "engine/media/Texture2D.h"
#include "tests/common/Command.h"
#include "tests/common/ContentSite.h"
#include "tests/e2e/PlayerRun.h"
#include "tools/content-server/ContentServer.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::RunCommand;

constexpr int kWidth = 640, kHeight = 360;
constexpr const char* kHandOver = R"({"log": "NextPage>>> the game logic"})";

// Every file the dynamic loader opened for the processes of a command line, read from LD_DEBUG's log files
// (one per process, <prefix>.<pid>).
std::string LoadedFiles(const fs::path& folder, const std::string& prefix) {
    std::string loaded;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix + "."))
            loaded += engine::ReadFile(entry.path()).value_or("");
    return loaded;
}

// The picture at path is a PNG of the settings' screen size.
void ExpectPicture(const fs::path& path) {
    const auto bytes = engine::ReadFile(path);
    ASSERT_TRUE(bytes) << path << " was not written";
    engine::Texture2D picture(2, 2);
    ASSERT_TRUE(picture.LoadImage({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()})) << path;
    EXPECT_EQ(picture.width(), kWidth) << path;
    EXPECT_EQ(picture.height(), kHeight) << path;
}

TEST(PlayerDisplay, OnlyARunThatAsksForAPictureLoadsSdl) {
    content_server::ContentServer server(e2e::SampleServer());
    e2e::PlayerRun run;
    run.ServeFrom(server.address());
    run.settings()["screen"] = {{"width", kWidth}, {"height", kHeight}};
    testing_support::TempDir dir;
    const auto script = [&](const std::string& name, const std::string& steps) {
        testing_support::WriteFile(dir.path() / name, R"({"steps": )" + steps + "}");
        return "--play " + (dir.path() / name).string();
    };
    struct Case {
        std::string name, options;
        fs::path picture; // written by the run when not empty
    };
    const std::vector<Case> cases = {
        {"first", "", {}}, // extraction and update
        {"second", "", {}},
        {"screenshot", "--screenshot " + (dir.path() / "shot.png").string(), dir.path() / "shot.png"},
        {"waits", script("waits.json", "[" + std::string(kHandOver) + "]"), {}},
        {"saves",
         script("saves.json",
                "[" + std::string(kHandOver) + R"(, {"save": ")" + (dir.path() / "page.png").string() + R"("}])"),
         dir.path() / "page.png"},
    };
    for (const auto& c : cases) {
        const auto launch = RunCommand("LD_DEBUG=files LD_DEBUG_OUTPUT=" + (dir.path() / c.name).string() + " " +
                                       run.Command("android", 60, c.options));
        const std::string loaded = LoadedFiles(dir.path(), c.name);
        ASSERT_NE(loaded.find("libcurl"), std::string::npos) << c.name << ": no loader log";
        if (c.picture.empty()) {
            EXPECT_EQ(loaded.find("libSDL2"), std::string::npos) << c.name;
            EXPECT_EQ(loaded.find("player_display"), std::string::npos) << c.name;
        } else {
            EXPECT_NE(loaded.find("libSDL2"), std::string::npos) << c.name;
            ExpectPicture(c.picture);
        }
        if (c.options.find("--play") == std::string::npos) {
            EXPECT_EQ(launch.status, 0) << c.name << ": " << launch.output;
        }
    }
}

TEST(PlayerDisplay, APlayerWithoutItsModuleSaysSoWhenAskedForAPicture) {
    testing_support::TempDir dir;
    // The player alone in a folder of its own: the module is looked for beside the player's real file.
    const fs::path player = dir.path() / "player";
    fs::copy_file(PLAYER_PATH, player);
    e2e::PlayerRun run;
    std::string command = run.Command("android", 60, "--screenshot " + (dir.path() / "shot.png").string());
    command.replace(command.find(PLAYER_PATH), std::string(PLAYER_PATH).size(), player.string());
    const auto launch = RunCommand(command);
    EXPECT_EQ(launch.status, 2) << launch.output;
    EXPECT_NE(launch.output.find("player: no window or pictures: " + (dir.path() / "player_display.so").string()),
              std::string::npos)
        << launch.output;
    EXPECT_FALSE(fs::exists(dir.path() / "shot.png"));
}

} // namespace
