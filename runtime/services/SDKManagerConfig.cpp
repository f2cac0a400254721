// The services configuration: download with retries, change detection against the stored copy, and applying
// it with the daily refresh of the house-ad allowances.
#include "runtime/services/SDKManager.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/io/Prefs.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/Validators.h"
#include "engine/net/WebRequest.h"
#include "runtime/platform/Util.h"
#include "runtime/services/ServicesSettings.h"

#include <filesystem>

namespace resident {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigTime = "ConfigTime";
constexpr int64_t kDaySeconds = 86399;

int64_t NowMillis() {
    return engine::Engine::Current().GetClock().UtcMillis();
}

std::optional<ServicesConfig> Parse(const std::string& text, std::string* error,
                                    std::vector<std::string>* warnings = nullptr) {
    return ParseServicesConfig(text, RemoteStruct::BuiltIn(ServicesSettings::Current()), error, warnings);
}

// The server's validators of the configuration in use, kept beside it: they hold for this address and that
// very copy only.
std::string ValidatorsFile(const std::string& desFilePath) {
    return desFilePath + ".validators";
}

// Whether the configuration in use is still the server's, to ask with; none when nothing speaks for it.
std::optional<engine::HttpValidators> AskIfChanged(const std::string& desFilePath, const std::string& url) {
    const auto kept = engine::ReadValidators(ValidatorsFile(desFilePath));
    const auto copy = kept ? engine::ReadFile(desFilePath) : std::nullopt;
    if (!copy || kept->resource != engine::WithoutQuery(url) || kept->copyTag != Util::md5(*copy))
        return std::nullopt;
    return kept->validators;
}

void KeepValidators(const std::string& desFilePath, const std::string& url, const engine::HttpValidators& validators) {
    const auto copy = engine::ReadFile(desFilePath);
    if (validators.empty() || !copy ||
        !engine::WriteValidators(ValidatorsFile(desFilePath),
                                 {engine::WithoutQuery(url), Util::md5(*copy), validators})) {
        std::error_code ec;
        fs::remove(ValidatorsFile(desFilePath), ec); // the next download asks for the whole file
    }
}

} // namespace

engine::Routine SDKManager::DownloadConfig(std::string url, int tries) {
    bool arrived = false; // a body came that could not be taken
    for (int i = 0; i < tries; ++i) {
        configDownloadStartTime = NowMillis();
        engine::WebRequest request(url);
        auto body = std::make_shared<engine::DownloadHandlerBuffer>();
        request.SetDownloadHandler(body);
        request.SetRequestHeader("Accept-Encoding", "identity");
        const auto ifChanged = AskIfChanged(desFilePath, url);
        if (ifChanged)
            ifChanged->AskIfChanged(request);
        request.Send();
        co_await engine::WaitUntil{[&request] { return request.isDone(); }};
        if (request.result() != engine::WebRequestResult::Success) {
            engine::Log::Info("SDKManage Download Config fail:" + url);
            SendEvent("rc_timeout", "", "");
            continue;
        }
        engine::Log::Info("SDKManage Download Config success:" + srcFilePath);
        if (ifChanged && request.responseCode() == 304) {
            // The configuration in use is still the server's: nothing to compare or store.
            SendEvent("rc_complete", "", "");
            InitData();
            co_return;
        }
        const std::string text = body->text();
        std::string error;
        std::vector<std::string> warnings;
        const bool valid = Parse(text, &error, &warnings).has_value();
        for (const auto& warning : warnings)
            engine::Log::Warning(ConfigWarningLine + warning);
        // The copy in use already holds these bytes: a launch that changes nothing stores (and flushes) nothing.
        const bool inUse = valid && engine::ReadFile(desFilePath) == text;
        const bool written = inUse || (valid && engine::WriteFileAtomic(srcFilePath, text, &error));
        SendEvent("rc_complete", "", "");
        if (written) {
            if (inUse)
                InitData();
            else
                CheckDataUpdate();
            KeepValidators(desFilePath, url, engine::HttpValidators::Of(request));
            co_return;
        }
        engine::Log::Error(ConfigInvalidLine + error);
        arrived = true;
        break; // the server's copy cannot be taken: keep what is in use
    }
    if (fs::exists(desFilePath)) {
        InitData();
        co_return;
    }
    InitRemote(std::nullopt);
    // Only a failed download is tried again: the same body would be refused again.
    if (arrived)
        co_return;
    co_await engine::WaitForSeconds{10};
    StartRoutine(DownloadConfig(url, 1));
}

void SDKManager::CheckDataUpdate() {
    // Without a stored copy there is nothing to compare, and isConfigChange keeps its value. A
    // copy that cannot be read or parsed counts as a change. Both files must be read before the
    // rename, which moves the fresh one away.
    if (fs::exists(desFilePath) && !isConfigChange) {
        auto fresh = Parse(engine::ReadFile(srcFilePath).value_or(""), nullptr);
        auto stored = Parse(engine::ReadFile(desFilePath).value_or(""), nullptr);
        isConfigChange = !fresh || !stored || ConfigChanged(*stored, *fresh, tablet_);
    }
    // A rename replaces the stored copy in one step, so no moment leaves the app without one.
    std::error_code ec;
    fs::rename(srcFilePath, desFilePath, ec);
    if (ec)
        engine::Log::Error("SDKManage cannot store the configuration: " + ec.message());
    InitData();
}

// Applies the stored copy. The text is parsed first, so an invalid one leaves the lists in use as
// they are.
void SDKManager::InitData() {
    if (!fs::exists(desFilePath))
        return;
    const std::string text = engine::ReadFile(desFilePath).value_or("");
    std::string error;
    auto config = Parse(text, &error);
    if (!config)
        return engine::Log::Error(ConfigInvalidLine + error);
    InitRemote(text);
    moregameList = std::move(config->more_games);
    vitialList = std::move(tablet_ ? config->vitial_tablet : config->vitial_phone);

    const int64_t now = NowMillis() / 1000;
    const int64_t stored = engine::Prefs::GetInt(kConfigTime, 0);
    engine::Log::Info("SDKManage time:" + std::to_string(now) + ":" + std::to_string(stored));
    engine::Log::Info(std::string("SDKManage Config Change ") + (isConfigChange ? "True" : "False"));
    auto& entries = *vitialList;
    // Allowances are refilled on a change, on the first run, or after a full day. With a saved
    // time of 1000000, 1086399 is still too early (86399 is not greater than itself) and 1086400
    // refills.
    if (isConfigChange || stored == 0 || now - stored > kDaySeconds) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i].leftFrequency = entries[i].frequency;
            // The key is the entry's position in the list, not its identity, so counts saved for
            // another list would land on the wrong entries.
            engine::Prefs::SetInt(SDKManager::LeftFrequencyKey + std::to_string(i), entries[i].leftFrequency);
        }
        engine::Prefs::SetInt(kConfigTime, static_cast<int>(now));
        engine::Prefs::SetInt(SDKManager::MoregameIconKey, -1);
        engine::Log::Info("SDKManage Config refresh");
    } else {
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i].leftFrequency = engine::Prefs::GetInt(SDKManager::LeftFrequencyKey + std::to_string(i), 0);
    }
    remoteConfig.SetDefaultValue(text);
    // This fills DownloadList from the lists set above, so it has to run before the download
    // routine starts.
    AddMoregameIconAndVitial();
    StartRoutine(DownloadPromotions(3));
}

} // namespace resident
