#include "runtime/services/ExceptionManager.h"

#include "engine/core/Application.h"
#include "runtime/config/AppConst.h"
#include "runtime/services/EventTipManager.h"

namespace resident {

void ExceptionManager::Init() {
    if (engine::Application::Current().isEditor() || !AppConst::DebugMode())
        return;
    listening_ = engine::Log::Subscribe(&ExceptionManager::LogCallback);
}

void ExceptionManager::LogCallback(const std::string& condition, const std::string& stackTrace, engine::LogType type) {
    if (type != engine::LogType::Error && type != engine::LogType::Exception)
        return;
    if (engine::Application::Current().isEditor() || !AppConst::DebugMode())
        return;
    // Making a tip may itself log an error (a broken template): that line gets no tip of its own.
    static thread_local bool inTip = false;
    if (inTip)
        return;
    inTip = true;
    if (auto* tips = EventTipManager::Instance())
        tips->CreateTip(condition + "\n" + stackTrace);
    inTip = false;
}

} // namespace resident
