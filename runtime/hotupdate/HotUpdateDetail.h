#pragma once
// What the controller's four source files share: its texts (preference keys, events, log lines) and a few
// helpers. Not for use outside runtime/hotupdate.
#include "engine/core/Routine.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace resident::hotupdate {

inline constexpr std::string_view kObjectName = "[HotUpdateAndDownload]";
inline constexpr std::string_view kAllSubApp = "AllSubApp";
inline constexpr std::string_view kExtraRaw = "extraraw"; // never removed for a version mismatch
inline constexpr std::string_view kRemoteUrlsKey = "main_app_urls";

// Preferences.
inline constexpr const char* kMainAppTxtKey = HotUpdateAndDownload::kMainAppTxtKey;
inline constexpr const char* kRemoteUrlKey = "remote_url";
inline constexpr const char* kMiniVersionKey = "MiniVersion";
inline constexpr const char* kSubAppMiniVersionKey = "SubAppMiniVersion";
inline constexpr std::string_view kInstallAppKey = "install_app_";
inline constexpr const char* kSuccess = "success";
inline constexpr const char* kFailed = "failed";

// Analytics events and their parameters.
inline constexpr const char* kUpdateStart = "update_start";
inline constexpr const char* kUpdateCompleted = "update_completed";
inline constexpr const char* kUpdateFail = "update_fail";
inline constexpr const char* kDownloadStart = "download_start";
inline constexpr const char* kDownloadCompleted = "download_completed";
inline constexpr const char* kDownloadFail = "download_fail";
inline constexpr const char* kSubAppId = "sub_app_id";
inline constexpr const char* kDownloadFrom = "download_from";
inline constexpr const char* kPreCache = "pre_cache";
inline constexpr const char* kFreeSpace = "free_space";
inline constexpr const char* kDownloadTime = "download_time";

// Log lines.
inline constexpr std::string_view kDownloadLine = "Download...";
inline constexpr std::string_view kRefusedLine = "HotUpdateAndDownload>>> refused: ";

// Where one pack's progress lies within its job: base + span * p.
struct ProgressRange {
    float base, span;
};

// The persistent data directory P, without a trailing "/".
std::string DataDir();
bool OnAndroid();
// The local time now, from the engine's wall clock.
std::tm LocalNow();
// The analytics id of a sub-app: every "level" reads "room".
std::string EventAppId(std::string app);
// The preference key of a sub-app's installed version.
std::string InstallKey(std::string_view app);

// Deletes the file when it exists; a failure leaves it for the next attempt.
void RemoveFile(const std::string& path);

// Work handed to a worker through OtherThread::RunAsync, as a wait that lasts until it has ended (another
// worker may block on running until it reads false). The work must own what it touches (it may outlive
// whoever waits for it); a failure escaping it is logged.
struct WorkerJob : engine::YieldInstruction {
    std::atomic<bool> running{true};
    bool IsWaiting() override { return running.load(); }
};
std::shared_ptr<WorkerJob> StartOnWorker(std::function<void()> work);
// Starts work on a worker and waits, once per frame, until it has ended.
engine::Routine RunOnWorker(std::function<void()> work);

// A wait that never ends, for a routine whose job was cancelled under it: the cancel has let go of the
// routine, whose frame goes as soon as the frame loop's step returns, and neither it nor its callers go on.
inline auto Forever() {
    return engine::WaitUntil{[] { return false; }};
}

} // namespace resident::hotupdate
