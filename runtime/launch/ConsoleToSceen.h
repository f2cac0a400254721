#pragma once
// Shows the tail of the process log on top of the screen, for testers on devices without a log viewer.
#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Log.h"

#include <string>
#include <vector>

namespace resident {

class ConsoleToSceen : public engine::Behaviour {
public:
    static constexpr int maxLines = 50;
    static constexpr int maxLineLength = 120; // characters (code points), never bytes
    int fontSize = 15;

    // Appends a message: one entry per line, long lines cut into pieces of maxLineLength.
    void Log(const std::string& logString, const std::string& stackTrace, engine::LogType type);

    const std::string& text() const { return _logStr; }
    const std::vector<std::string>& lines() const { return _lines; }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnGUI(engine::Gui& gui) override;

private:
    std::string _logStr;
    std::vector<std::string> _lines;
    engine::Subscription logSubscription_;
};

} // namespace resident
