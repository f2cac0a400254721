/*
 * Asks at start-up whether the client's dependencies are available, and switches fatal reporting
 * of uncaught exceptions on only if they are.
 */
#include "runtime/services/CrashReportInit.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/sdk/AnalyticsClient.h"
#include "engine/sdk/ClientApp.h"
#include "engine/sdk/CrashReporter.h"

namespace resident {
namespace {

void OnDependencies(engine::DependencyStatus status) {
    if (status != engine::DependencyStatus::Available) {
        engine::Log::Error("CrashReportInit Could not resolve all dependencies: " +
                           std::string(engine::DependencyStatusName(status)));
        return;
    }
    // The value is not used; the call is there to have the default app in place before the
    // reporter is set up.
    [[maybe_unused]] const auto& app = engine::ClientApp::DefaultInstance();
    engine::CrashReporter::Current().SetReportUncaughtExceptionsAsFatal(true);
    engine::Log::Info("CrashReportInit crash reporting ready");
}

} // namespace

void CrashReportInit::Start() {
    if (engine::Application::Current().isEditor())
        return;
    auto& engine = engine::Engine::Current();
    // The completion may run on another thread, so it only posts the status to the engine, which
    // runs OnDependencies later.
    engine::AnalyticsClient::Current().CheckAndFixDependencies(
        [&engine](engine::DependencyStatus status) { engine.Post([status] { OnDependencies(status); }); });
}

} // namespace resident
