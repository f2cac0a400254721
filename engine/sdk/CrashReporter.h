#pragma once
// The crash reporter stand-in. From its first use on, every line of type Exception in the engine's log
// (what the engine writes for a failure that escapes a hook, a routine or a tween) is reported: appended
// as one JSON line to ReportsFile in persistent data,
//   {"time":1700000000000,"fatal":true,"message":"Uncaught failure: ...","stackTrace":""}
// with "fatal" true while uncaught exceptions are reported as fatal (off until switched on).
//
//   engine::CrashReporter::Current().SetReportUncaughtExceptionsAsFatal(true);
//
// One reporter per engine; the flag may be set from any thread, reports are written on the main thread.
#include "engine/core/Event.h"
#include "engine/sdk/LineFile.h"

#include <atomic>
#include <string_view>

namespace engine {

class Engine;

class CrashReporter {
public:
    static constexpr std::string_view ReportsFile = "crashes/reports.jsonl";

    explicit CrashReporter(Engine& engine);
    static CrashReporter& Current();

    void SetReportUncaughtExceptionsAsFatal(bool fatal) { fatal_ = fatal; }
    bool reportUncaughtExceptionsAsFatal() const { return fatal_; }

    const std::filesystem::path& reportsFilePath() const { return reports_.path(); }

private:
    void Listen();

    Engine& engine_;
    std::atomic<bool> fatal_{false};
    LineFile reports_;
    Subscription log_; // main thread only
};

} // namespace engine
