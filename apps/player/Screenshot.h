#pragma once
// The player's --screenshot: the frame the running engine's scene shows at the emulated screen's size,
// drawn offscreen (no display needed) and written as a PNG.
#include <string>

namespace player {

class Display;

// False, with an error line, when the picture cannot be written.
bool WriteScreenshot(Display& display, const std::string& path);

} // namespace player
