#include "runtime/hotupdate/HotUpdateDetail.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "runtime/transfer/OtherThread.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>

namespace resident::hotupdate {

std::string DataDir() {
    return engine::Application::Current().persistentDataPath();
}

bool OnAndroid() {
    return engine::Application::Current().platform() == engine::Platform::Android;
}

std::tm LocalNow() {
    const std::time_t seconds = static_cast<std::time_t>(engine::Engine::Current().GetClock().UtcMillis() / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::string EventAppId(std::string app) {
    // Ends because "room" shares no letter with "level", so a replacement cannot form a new match:
    // "level12" becomes "room12".
    for (std::size_t at; (at = app.find("level")) != std::string::npos;)
        app.replace(at, 5, "room");
    return app;
}

std::string InstallKey(std::string_view app) {
    return std::string(kInstallAppKey) + std::string(app);
}

void RemoveFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

std::shared_ptr<WorkerJob> StartOnWorker(std::function<void()> work) {
    auto job = std::make_shared<WorkerJob>();
    OtherThread::RunAsync([job, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            engine::Log::Error(std::string("HotUpdateAndDownload>>> worker failed: ") + e.what());
        }
        job->running = false; // in every case, or the routine would wait for ever
        job->running.notify_all();
    });
    return job;
}

engine::Routine RunOnWorker(std::function<void()> work) {
    co_await *StartOnWorker(std::move(work));
}

} // namespace resident::hotupdate
