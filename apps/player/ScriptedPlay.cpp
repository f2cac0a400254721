/*
 * Plays back a JSON script of waits, pointer input and pictures against the running engine. Parse
 * turns the text into a list of Actions and starts collecting log lines; Step, called once a
 * frame, runs the current action through Run and moves on when it reports true. Waiting is done by
 * returning false and being asked again next frame, never by blocking. Shots gather in the Sheet,
 * which Finish writes after the last action. A script that takes pictures needs SetDisplay before
 * its first Step, because the display pointer is used unchecked.
 */
#include "apps/player/ScriptedPlay.h"

#include "apps/player/Display.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Event.h"
#include "engine/core/Log.h"
#include "engine/media/Texture2D.h"
#include "engine/ui/EventSystem.h"
#include "runtime/launch/LaunchSignals.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace player {
namespace {

using ScriptJson = nlohmann::json;

enum class Kind { Fill, Log, Seconds, Drag, Tap, Save, Shot };

// Screen pixels from the top left, as on a picture, to screen points from the bottom left.
engine::Vector2 ToScreen(engine::Vector2 picture) {
    // With a screen 720 high, a picture point at y 320 becomes 720 - 320 = 400.
    return {picture.x, static_cast<float>(engine::Application::Current().screenHeight()) - picture.y};
}

// Throws on anything but two numbers; Parse catches it and reports it as a script error.
engine::Vector2 Point(const ScriptJson& j) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
        throw std::invalid_argument("a point is [x, y]");
    return {j[0].get<float>(), j[1].get<float>()};
}

double Now() {
    return engine::Engine::Current().GetTime().realtimeSinceStartup;
}

} // namespace

// One step of the script with its progress. What value means depends on the kind: the fill to
// reach, or the seconds to wait or drag.
struct ScriptedPlay::Action {
    Kind kind;
    double value = 0;
    std::string text;
    engine::Vector2 from, to;
    double started = -1; // real time the step began, once it has
    bool moved = false;  // a drag has reached its end point
};

// Frames shrunk into a grid, written when the script ends.
struct ScriptedPlay::Sheet {
    std::string path;
    int columns = 3;
    int scale = 4; // each frame at a quarter of its size
    std::vector<std::shared_ptr<engine::Texture2D>> frames;

    void Write(Display& display, std::vector<std::string>& written) const {
        // Without frames there is no size to work from, so no file is written or reported.
        if (frames.empty())
            return;
        // The first frame sets the cell size for the whole sheet, so the frames are expected to
        // share one size. Division drops a remainder: 1282 pixels at scale 4 give 320, and the
        // last two columns are not sampled.
        const int w = frames[0]->width() / scale, h = frames[0]->height() / scale, gap = 8;
        // Rounds up so that a part-filled row counts: 7 frames in 3 columns give (7 + 2) / 3 = 3
        // rows.
        const int rows = (static_cast<int>(frames.size()) + columns - 1) / columns;
        // Each cell brings one gap and a last one closes the edge. Cells of 320x180 in 3 columns
        // and 3 rows give 3 * 328 + 8 = 992 by 3 * 188 + 8 = 572; the top row then starts at y 572
        // - 8 - 180 = 384.
        const int sheetW = columns * (w + gap) + gap, sheetH = rows * (h + gap) + gap;
        std::vector<engine::Color32> pixels(static_cast<std::size_t>(sheetW) * sheetH, {40, 40, 48, 255});
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const int col = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
            // Rows of a texture count from the bottom: the first frame goes to the top row.
            const int x0 = gap + col * (w + gap), y0 = sheetH - (gap + row * (h + gap)) - h;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // The average of the scale x scale pixels the sheet's pixel stands for.
                    int r = 0, g = 0, b = 0;
                    for (int dy = 0; dy < scale; ++dy)
                        for (int dx = 0; dx < scale; ++dx) {
                            const auto c = frames[i]->GetPixel(x * scale + dx, y * scale + dy);
                            r += c.r, g += c.g, b += c.b;
                        }
                    const int n = scale * scale;
                    pixels[static_cast<std::size_t>(y0 + y) * sheetW + x0 + x] = {
                        static_cast<uint8_t>(r / n), static_cast<uint8_t>(g / n), static_cast<uint8_t>(b / n), 255};
                }
        }
        engine::Texture2D sheet(sheetW, sheetH);
        sheet.SetPixels32(pixels);
        std::string error;
        if (!display.SavePng(sheet, path, &error)) {
            engine::Log::Error("player: no contact sheet at " + path + ": " + error);
            return;
        }
        written.push_back(path);
    }
};

// Defined here, like the destructor, because the vector of Action and the pointer to Sheet need
// the complete types, which only this file has.
ScriptedPlay::ScriptedPlay() = default;
ScriptedPlay::~ScriptedPlay() = default;

std::unique_ptr<ScriptedPlay> ScriptedPlay::Parse(const std::string& text, std::string* error) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next check.
    auto j = ScriptJson::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("steps") || !j["steps"].is_array())
        return *error = "a play script is an object with \"steps\"", nullptr;
    std::unique_ptr<ScriptedPlay> play(new ScriptedPlay());
    try {
        if (j.contains("sheet")) {
            play->sheet_ = std::make_unique<Sheet>();
            play->sheet_->path = j.at("sheet").get<std::string>();
            // At least 1, since Write divides by the number of columns.
            play->sheet_->columns = std::max(1, j.value("columns", 3));
        }
        for (const ScriptJson& s : j["steps"]) {
            // The first matching key decides the kind. "seconds" is tested last because a drag may
            // carry it as its duration; tested earlier, it would turn such a drag into a wait.
            Action step{};
            if (s.contains("fill"))
                step = {Kind::Fill, s["fill"].get<double>()};
            else if (s.contains("log"))
                step = {Kind::Log, 0, s["log"].get<std::string>()};
            else if (s.contains("drag")) {
                const ScriptJson& d = s["drag"];
                if (!d.is_array() || d.size() != 2)
                    throw std::invalid_argument("a drag is [from, to]");
                step = {Kind::Drag, s.value("seconds", 0.5), {}, Point(d[0]), Point(d[1])};
            } else if (s.contains("tap"))
                step = {Kind::Tap, 0, {}, Point(s["tap"]), Point(s["tap"])};
            else if (s.contains("save"))
                step = {Kind::Save, 0, s["save"].get<std::string>()};
            else if (s.contains("shot"))
                step = {Kind::Shot};
            else if (s.contains("seconds"))
                step = {Kind::Seconds, s["seconds"].get<double>()};
            else
                throw std::invalid_argument("unknown step " + s.dump());
            play->steps_.push_back(std::move(step));
        }
    } catch (const std::exception& e) {
        return *error = std::string("play script: ") + e.what(), nullptr;
    }
    // Subscribed only once the whole script is valid. The callback holds its own share of the line
    // list, so the list lives as long as the callback does.
    play->logLines_ = engine::Log::Subscribe([lines = play->lines_](const std::string& message, const std::string&,
                                                                    engine::LogType) { lines->push_back(message); });
    return play;
}

// A "shot" step without a sheet draws nothing, so it does not call for a display.
bool ScriptedPlay::takesPictures() const {
    return sheet_ || std::any_of(steps_.begin(), steps_.end(), [](const Action& s) { return s.kind == Kind::Save; });
}

bool ScriptedPlay::done() const {
    return next_ >= steps_.size();
}

// Finished steps run on within the same frame, so a tap followed by a save needs one call; the
// loop stops at the first step that has to wait. Finish runs once, when the index reaches the end.
void ScriptedPlay::Step() {
    while (!done() && Run(steps_[next_]))
        if (++next_ == steps_.size())
            Finish();
}

bool ScriptedPlay::Run(Action& step) {
    // A negative start time marks a step not yet begun, so its clock starts when its turn comes
    // and not with the script.
    const bool first = step.started < 0;
    if (first)
        step.started = Now();
    const double elapsed = Now() - step.started;
    auto& events = engine::EventSystem::Current();
    switch (step.kind) {
    case Kind::Fill:
        return resident::LaunchSignals::Current().fillAmount() >= step.value;
    case Kind::Log:
        // The read position only moves forward and is shared by all log steps. Lines logged during
        // earlier steps still count, and a matched line is used up, so two equal log steps need
        // two such lines.
        for (; linesRead_ < lines_->size(); ++linesRead_)
            if ((*lines_)[linesRead_].find(step.text) != std::string::npos) {
                ++linesRead_;
                return true;
            }
        return false;
    case Kind::Seconds:
        return elapsed >= step.value;
    case Kind::Tap:
        events.InjectPointerDown(ToScreen(step.from));
        events.InjectPointerUp(ToScreen(step.from));
        return true;
    case Kind::Drag: {
        // Down on the first frame, a move each frame along the way, up at the end on the frame after the
        // last move (as a finger lifts where it stopped).
        if (first) {
            events.InjectPointerDown(ToScreen(step.from));
            return false;
        }
        // A drag from x 1240 to 580 over 0.4 seconds has t = 0.25 after 0.1 seconds and stands at
        // x 1075. A duration of 0 goes straight to t = 1, which avoids the division: down, move
        // and up then take three frames.
        const double t = step.value > 0 ? std::min(1.0, elapsed / step.value) : 1;
        const engine::Vector2 at{step.from.x + (step.to.x - step.from.x) * static_cast<float>(t),
                                 step.from.y + (step.to.y - step.from.y) * static_cast<float>(t)};
        if (!step.moved) {
            events.InjectPointerMove(ToScreen(at));
            step.moved = t >= 1;
            return false;
        }
        events.InjectPointerUp(ToScreen(step.to));
        return true;
    }
    case Kind::Save: {
        std::string error = "unreadable";
        if (const auto shot = display_->RenderFrame(); shot && display_->SavePng(*shot, step.text, &error))
            written_.push_back(step.text);
        else
            engine::Log::Error("player: no picture at " + step.text + ": " + error);
        return true;
    }
    case Kind::Shot:
        if (sheet_)
            if (auto shot = display_->RenderFrame())
                sheet_->frames.push_back(std::move(shot));
        return true;
    }
    return true;
}

// No step is left to wait for a line, so the log subscription ends here too.
void ScriptedPlay::Finish() {
    if (sheet_)
        sheet_->Write(*display_, written_);
    logLines_.Reset();
}

} // namespace player
