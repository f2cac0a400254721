#pragma once
// The player's --play script: a person's play, step by step, for the demo's pictures. Pointer input goes to
// the event system as a finger would give it (down, a move every frame, up), frames are drawn offscreen at
// the screen's size and saved, or shrunk onto a contact sheet. The script is a JSON object:
//
//   {"sheet": "play.png", "columns": 3, "steps": [
//     {"fill": 0.6},                        wait until the launch page's bar is this full
//     {"save": "launch-page.png"},          save the frame shown now
//     {"log": "NextPage>>> the game logic"},  wait for a log line containing the text
//     {"seconds": 1},                       wait (real time)
//     {"drag": [[1240, 320], [580, 250]], "seconds": 0.4},   from, to, in screen pixels from the top left
//     {"tap": [1100, 950]},
//     {"shot": true}                        add the frame shown now to the contact sheet
//   ]}
//
// Main thread only; Step runs once a frame after the engine's frame. A script that takes pictures draws them
// on the display it is given before its first step.
#include "engine/core/Event.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace player {

class Display;

class ScriptedPlay {
public:
    // Null, with *error set, when the text is no such script.
    static std::unique_ptr<ScriptedPlay> Parse(const std::string& text, std::string* error);
    ~ScriptedPlay();

    // It has steps that save or gather pictures: it needs a display for them.
    bool takesPictures() const;
    void SetDisplay(Display& display) { display_ = &display; }
    // Advances the script by what this frame allows.
    void Step();
    // Every step has run (and the sheet, if any, is written).
    bool done() const;
    // The files written so far.
    const std::vector<std::string>& written() const { return written_; }

private:
    struct Action;
    struct Sheet;
    ScriptedPlay();
    // Runs the current step's share of this frame; true when it has finished.
    bool Run(Action& step);
    void Finish();

    std::vector<Action> steps_;
    std::size_t next_ = 0;
    std::unique_ptr<Sheet> sheet_;
    Display* display_ = nullptr;
    std::vector<std::string> written_;
    // The log's lines since the script began, for the steps that wait for one.
    std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
    std::size_t linesRead_ = 0;
    engine::Subscription logLines_;
};

} // namespace player
