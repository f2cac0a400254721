/*
 * Keeps a progress bar on the last line of standard output while log lines go to standard error.
 * Each delivered line clears the bar, prints itself and draws the bar again, so both outputs share
 * the terminal without overwriting each other.
 */
#include "apps/player/TerminalProgress.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace player {
namespace {

constexpr int kWidth = 40;

const char* Prefix(engine::LogType type) {
    switch (type) {
    case engine::LogType::Error:
        return "E";
    case engine::LogType::Assert:
        return "A";
    case engine::LogType::Warning:
        return "W";
    case engine::LogType::Log:
        return "I";
    case engine::LogType::Exception:
        return "X";
    }
    return "?";
}

} // namespace

// LOG_QUIET counts as set even when its value is empty. echo_ also decides what the destructor
// passes back to SetEcho.
TerminalProgress::TerminalProgress() : echo_(std::getenv("LOG_QUIET") == nullptr) {
    engine::Log::SetEcho(false);
    if (echo_)
        log_ = engine::Log::Subscribe([this](const std::string& message, const std::string&, engine::LogType type) {
            Clear();
            std::fprintf(stderr, "%s: %s\n", Prefix(type), message.c_str());
            Draw();
        });
    Draw();
}

TerminalProgress::~TerminalProgress() {
    // Must come before log_.Reset(), while the subscription can still print these lines.
    engine::Log::DeliverPending(); // lines other threads wrote since the last frame
    log_.Reset();
    std::fputc('\n', stdout);
    std::fflush(stdout);
    engine::Log::SetEcho(echo_);
}

void TerminalProgress::Show(float fill) {
    int percent = static_cast<int>(std::lround(std::clamp(fill, 0.0f, 1.0f) * 100));
    if (percent == percent_)
        return;
    percent_ = percent;
    Draw();
}

void TerminalProgress::Clear() const {
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
}

void TerminalProgress::Draw() const {
    // Integer division rounds down: 42 percent gives 42 * 40 / 100 = 16 cells, and only 100 fills
    // all 40.
    const int filled = percent_ * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stdout, "\r\033[K[%s] %3d%%", bar.c_str(), percent_);
    std::fflush(stdout);
}

} // namespace player
