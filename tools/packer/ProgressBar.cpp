/*
 * Redraws one terminal line per step by returning to its start and overwriting it.
 */
#include "tools/packer/ProgressBar.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace packer {
namespace {

constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kStepWidth = 32;

} // namespace

ProgressBar::ProgressBar() : enabled_(::isatty(STDOUT_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
    if (drawn_)
        std::fputs("\n", stdout);
}

void ProgressBar::Update(std::size_t done, std::size_t total, std::string_view step) {
    if (!enabled_ || total == 0)
        return;
    // Rounds down: 5 of 12 steps give 5 * 30 / 12 = 12 marks and 18 dots. done must not exceed
    // total, or the dot count would wrap.
    const std::size_t filled = done * kBarWidth / total;
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '.');
    std::string label(step.substr(0, kStepWidth));
    label.resize(kStepWidth, ' '); // overwrite a longer label of the previous step
    std::printf("\r[%s] %zu/%zu %s", bar.c_str(), done, total, label.c_str());
    std::fflush(stdout);
    drawn_ = true;
}

} // namespace packer
