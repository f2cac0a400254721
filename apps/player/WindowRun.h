#pragma once
// The player's --window run: the scene in an SDL window at the display's rate, mouse, touch and focus fed
// to the event system, the mixer on the audio device. It goes on after the hand-over, until the window is
// closed or maxSeconds of real time pass.
#include <functional>
#include <string>

namespace player {

// frame runs once per frame after the engine's frame (the player's progress bar and hand-over watch);
// screenshot, when not empty, is written from the window's last frame. False, with an error line, when no
// window can be opened.
bool RunInWindow(double maxSeconds, const std::function<void()>& frame, const std::string& screenshot);

} // namespace player
