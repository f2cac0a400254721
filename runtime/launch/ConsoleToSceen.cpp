/*
 * Keeps the last lines of the log and draws them over the screen. While enabled, the component
 * receives each log message through its subscription, splits it into entries, drops the oldest
 * ones and rebuilds one joined string. OnGUI only draws that string.
 */
#include "runtime/launch/ConsoleToSceen.h"

#include "engine/core/Application.h"
#include "engine/core/Gui.h"

#include <algorithm>

namespace resident {
namespace {

constexpr float kDesignWidth = 1200, kDesignHeight = 800;
constexpr engine::Rect kLabelRect{10, 10, 800, 370};
constexpr int kMinFontSize = 10;

// Byte offset just past `count` UTF-8 code points from `from` (or the end).
std::size_t AdvanceCodePoints(const std::string& s, std::size_t from, int count) {
    std::size_t i = from;
    while (i < s.size() && count > 0) {
        // Steps over one lead byte, then over the continuation bytes (10xxxxxx) that belong to it,
        // so a cut never falls inside a character: the two bytes C3 A9 count as one.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
        --count;
    }
    return i;
}

} // namespace

void ConsoleToSceen::OnEnable() {
    // The callback holds a bare this, so the subscription must not outlive the component.
    logSubscription_ = engine::Log::Subscribe([this](const std::string& message, const std::string& stack,
                                                     engine::LogType type) { Log(message, stack, type); });
}

void ConsoleToSceen::OnDisable() {
    logSubscription_.Reset();
}

void ConsoleToSceen::Log(const std::string& logString, const std::string&, engine::LogType) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = logString.find('\n', start);
        std::string piece = logString.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty line keeps its own entry: "a\n" gives "a" and "".
        if (piece.empty())
            _lines.emplace_back();
        for (std::size_t at = 0; at < piece.size();) {
            std::size_t next = AdvanceCodePoints(piece, at, maxLineLength);
            _lines.push_back(piece.substr(at, next - at));
            at = next;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // With 53 entries the first 3 go.
    if (_lines.size() > static_cast<std::size_t>(maxLines))
        _lines.erase(_lines.begin(), _lines.end() - maxLines);

    _logStr.clear();
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        if (i)
            _logStr += '\n';
        _logStr += _lines[i];
    }
}

void ConsoleToSceen::OnGUI(engine::Gui& gui) {
    const auto& app = engine::Application::Current();
    // Each axis scales on its own: a 2400 x 1200 screen gives 2 and 1.5.
    gui.SetScale({static_cast<float>(app.screenWidth()) / kDesignWidth,
                  static_cast<float>(app.screenHeight()) / kDesignHeight, 1});
    gui.Label(kLabelRect, _logStr, std::max(kMinFontSize, fontSize));
}

} // namespace resident
