#include "engine/sdk/CrashReporter.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"

#include <nlohmann/json.hpp>

namespace engine {

CrashReporter::CrashReporter(Engine& engine)
    : engine_(engine), reports_(std::filesystem::path(engine.App().persistentDataPath()) / ReportsFile) {
    // The log's listeners belong to the main thread; a reporter first used on a worker starts listening at
    // the next frame. Posted tasks are dropped before the engine's extensions go, so `this` is alive then.
    if (engine.IsMainThread())
        Listen();
    else
        engine.Post([this] { Listen(); });
}

CrashReporter& CrashReporter::Current() {
    return Engine::Current().Extension<CrashReporter>();
}

void CrashReporter::Listen() {
    log_ = Log::Subscribe([this](const std::string& message, const std::string& stackTrace, LogType type) {
        if (type != LogType::Exception)
            return;
        nlohmann::ordered_json report;
        report["time"] = engine_.GetClock().UtcMillis();
        report["fatal"] = fatal_.load();
        report["message"] = message;
        report["stackTrace"] = stackTrace;
        reports_.Append(report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    });
}

} // namespace engine
