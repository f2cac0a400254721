#pragma once
// A virtual X display for one test: Xvfb on a display number it picks itself, stopped with the object.
//
//   if (!e2e::Xvfb::Program()) GTEST_SKIP() << "Xvfb is not installed";
//   e2e::Xvfb x(1280, 720);
//   ::setenv("DISPLAY", x.display().c_str(), 1);
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace e2e {

class Xvfb {
public:
    static std::optional<std::filesystem::path> Program();

    // Throws when the server does not start.
    Xvfb(int width, int height);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; } // ":N"

private:
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace e2e
