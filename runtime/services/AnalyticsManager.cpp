/*
 * Puts a gate between callers and the analytics client: SendEvent queues an event while the gate
 * is closed and delivers it once it is open. Start asks the client to check its dependencies, and
 * the completion, moved to the main thread, drains the queue and opens the gate. Queue and flag
 * share one lock, which is what keeps events in order across threads. In the editor the gate is
 * bypassed, and events are logged and may show a tip without reaching the client.
 */
#include "runtime/services/AnalyticsManager.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/sdk/AnalyticsClient.h"
#include "engine/sdk/CrashReporter.h"
#include "runtime/config/AppConst.h"
#include "runtime/services/EventTipManager.h"
#include "runtime/services/SDKManager.h"

#include <deque>
#include <mutex>

namespace resident {
namespace {

// The class-wide state, one per engine. Recursive: a log listener on the main thread may send an event from
// inside a send.
struct AnalyticsState {
    std::recursive_mutex mutex;
    std::deque<AnalyticsManager::eventStruct> eventList;
    bool clientReady = false;
};

AnalyticsState& State() {
    return engine::Engine::Current().Extension<AnalyticsState>();
}

bool InEditor() {
    return engine::Application::Current().isEditor();
}

// Level 2 shows tips for both kinds of event, level 1 only for those with isSDK false, and other
// levels show none. The message is captured by value because a posted task can run after this call
// has returned.
void ShowTip(const std::string& message, bool isSDK) {
    if (!AppConst::DebugMode())
        return;
    const int level = AppConst::eventLevel();
    if (level != 2 && !(level == 1 && !isSDK))
        return;
    auto create = [message] {
        if (auto* tips = EventTipManager::Instance())
            tips->CreateTip(message);
    };
    auto& engine = engine::Engine::Current();
    if (engine.IsMainThread())
        create();
    else
        engine.Post(std::move(create));
}

// Logs the event, hands it to the client when asked to, and shows its tip.
void Deliver(const AnalyticsManager::eventStruct& e, bool toClient) {
    std::string message = "Event:" + e.eventName;
    // A null client means log and tip only; the parameters are still formatted into the message.
    auto* client = toClient ? &engine::AnalyticsClient::Current() : nullptr;
    if (e.param && !e.param->empty()) {
        const auto& param = *e.param;
        // A single pair uses the client's name-and-value overload and needs no list. The log line
        // then reads, for example, "Event:update_start (sub_app_id:mainapp)".
        if (param.size() == 1) {
            if (client)
                client->LogEvent(e.eventName, param[0].first, param[0].second);
            message += " (" + param[0].first + ":" + param[0].second + ")";
        } else {
            std::vector<engine::EventParameter> list;
            list.reserve(param.size());
            for (auto& [key, value] : param) {
                if (client)
                    list.push_back({key, value});
                message += " (" + key + ":" + value + ")";
            }
            // This branch logs, sends and returns by itself because the list exists only in this
            // scope; falling through would log and tip the event a second time.
            engine::Log::Info(message);
            if (client)
                client->LogEvent(e.eventName, list);
            ShowTip(message, e.isSDK);
            return;
        }
    } else if (client) {
        client->LogEvent(e.eventName);
    }
    engine::Log::Info(message);
    ShowTip(message, e.isSDK);
}

void OnDependencies(engine::DependencyStatus status) {
    // On failure the flag stays down, so later events keep collecting in the queue and are not
    // delivered.
    if (status != engine::DependencyStatus::Available) {
        engine::Log::Error("AnalyticsManager Could not resolve all dependencies: " +
                           std::string(engine::DependencyStatusName(status)));
        return;
    }
    engine::Log::Info("AnalyticsManager dependencies available");
    // Collection is enabled before the queue is drained, so the queued events reach a client that
    // is already collecting.
    engine::AnalyticsClient::Current().SetAnalyticsCollectionEnabled(true);
    auto& s = State();
    std::lock_guard lock(s.mutex);
    engine::CrashReporter::Current().SetReportUncaughtExceptionsAsFatal(true);
    SDKManager::Instance().remoteConfig.FetchDataAsync();
    // The flag goes up once the queue is empty: an event sent while draining (from a log listener) joins the
    // queue's end instead of overtaking the queued ones; other threads wait for the lock.
    while (!s.eventList.empty()) {
        // The event leaves the queue before delivery, so a log listener that asks for
        // queuedCount() during the send no longer counts it.
        auto e = std::move(s.eventList.front());
        s.eventList.pop_front();
        Deliver(e, true);
    }
    s.clientReady = true;
}

} // namespace

void AnalyticsManager::Start() {
    engine::Log::Info("AnalyticsManager Start");
    if (InEditor())
        return;
    auto& engine = engine::Engine::Current();
    // The completion posts to the engine captured here and copies the status into the task, since
    // its own parameter is gone by the time the main thread runs it.
    engine::AnalyticsClient::Current().CheckAndFixDependencies(
        [&engine](engine::DependencyStatus status) { engine.Post([status] { OnDependencies(status); }); });
}

void AnalyticsManager::SendEvent(const std::string& eventName, const std::optional<Params>& param, bool isSDK) {
    if (InEditor())
        return Deliver({eventName, param, isSDK}, false);
    auto& s = State();
    // The flag check and the push happen under one lock. Otherwise an event could be queued just
    // after the drain had finished and stay there unsent.
    std::lock_guard lock(s.mutex);
    if (!s.clientReady) {
        s.eventList.push_back({eventName, param, isSDK});
        return;
    }
    Deliver({eventName, param, isSDK}, true);
}

void AnalyticsManager::SetUserProperty(const std::string& name, const std::string& property) {
    // clientReady() releases the lock before the client is called. That is enough because the flag
    // only goes from false to true.
    if (!InEditor() && clientReady())
        engine::AnalyticsClient::Current().SetUserProperty(name, property);
    engine::Log::Info("Event: SetUserProperty: (" + name + ":" + property + ")");
}

bool AnalyticsManager::clientReady() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.clientReady;
}

std::size_t AnalyticsManager::queuedCount() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    return s.eventList.size();
}

} // namespace resident
