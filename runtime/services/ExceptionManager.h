#pragma once
// Shows every logged error and exception as an on-screen tip in debug builds on a device. Owned by the
// services manager; Init is called once by the launch sequence, after the launch configuration is read.
#include "engine/core/Event.h"
#include "engine/core/Log.h"

#include <string>

namespace resident {

class ExceptionManager {
public:
    // Outside the editor, with DebugMode on: listens to the engine's log-message notification.
    void Init();
    // Error and Exception lines become tips (condition, then the stack trace on the lines after it).
    static void LogCallback(const std::string& condition, const std::string& stackTrace, engine::LogType type);

private:
    engine::Subscription listening_;
};

} // namespace resident
