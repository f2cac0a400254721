#pragma once
// A one-line progress bar on the terminal, redrawn in place. Draws nothing when standard output is not a
// terminal (a log file or a pipe gets only the tool's result lines).
#include <cstddef>
#include <string_view>

namespace packer {

class ProgressBar {
public:
    ProgressBar();
    ~ProgressBar(); // ends the line when something was drawn
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Update(std::size_t done, std::size_t total, std::string_view step);

private:
    bool enabled_;
    bool drawn_ = false;
};

} // namespace packer
