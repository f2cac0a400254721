#pragma once
// A virtual X display for one test: Xvfb on a display number it picks itself, stopped with the object. What
// the display shows can be read at any moment (Xvfb keeps its screen in a file).
//
//   if (!e2e::Xvfb::Program()) GTEST_SKIP() << "Xvfb is not installed";
//   e2e::Xvfb x(1280, 720);
//   ::setenv("DISPLAY", x.display().c_str(), 1);
//   engine::Color32 c = x.Screen()->Pixel(10, 20);   // from the top left
#include "engine/media/Texture.h"
#include "tests/common/EngineFixture.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// One picture of the display, 24-bit colour.
struct ScreenPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes; // rows from the top, four bytes a pixel: blue, green, red, unused
    std::size_t rowBytes = 0, offset = 0;
    engine::Color32 Pixel(int x, int y) const;
};

class Xvfb {
public:
    static std::optional<std::filesystem::path> Program();

    // Throws when the server does not start.
    Xvfb(int width, int height);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; } // ":N"
    // What the display shows now; nullopt when its screen file cannot be read.
    std::optional<ScreenPicture> Screen() const;

private:
    testing_support::TempDir screenDir_;
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace e2e
