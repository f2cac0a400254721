/*
 * Draws a one-line progress bar on a terminal and keeps log lines from breaking it. While the bar
 * lives, the log's echo is off and a subscription prints each line between Clear and Draw; the
 * destructor restores the echo.
 */
#include "tools/cli/TerminalProgress.h"

#include "engine/core/Log.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tools {
namespace {

constexpr int kWidth = 30;
constexpr std::size_t kLabelWidth = 40;

} // namespace

TerminalProgress::TerminalProgress(bool shown) : terminal_(shown && ::isatty(STDOUT_FILENO) == 1) {
    if (!terminal_)
        return;
    echo_ = engine::Log::Echoing();
    engine::Log::SetEcho(false);
    // Subscribes only if the log was echoing before, so a silent log stays silent.
    if (echo_)
        log_ = engine::Log::Subscribe([this](const std::string& message, const std::string&, engine::LogType type) {
            Clear();
            engine::Log::Print(type, message);
            Draw();
        });
}

TerminalProgress::~TerminalProgress() {
    if (!terminal_)
        return;
    // Must come before Reset, while the subscription can still print them.
    engine::Log::DeliverPending(); // lines other threads wrote since the last frame
    log_.Reset();
    // A negative percent_ means no frame was drawn, so no line needs ending.
    if (percent_ >= 0) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    engine::Log::SetEcho(echo_);
}

void TerminalProgress::Show(double fill, std::string_view label) {
    if (!terminal_)
        return;
    const int percent = static_cast<int>(std::lround(std::clamp(fill, 0.0, 1.0) * 100));
    const std::string_view cut = label.substr(0, kLabelWidth);
    // Skips frames that would look the same.
    if (percent == percent_ && cut == label_)
        return;
    percent_ = percent;
    label_ = cut;
    Draw();
}

void TerminalProgress::Clear() const {
    if (percent_ < 0)
        return;
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
}

void TerminalProgress::Draw() const {
    if (percent_ < 0)
        return;
    // Rounds down: 99 percent fills 29 of 30 places, so only 100 fills the bar.
    const int filled = percent_ * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stdout, "\r\033[K[%s] %3d%% %s", bar.c_str(), percent_, label_.c_str());
    std::fflush(stdout);
}

} // namespace tools
