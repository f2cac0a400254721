#pragma once
// The one way analytics events leave the app. Events sent before the analytics client reports its
// dependencies available are queued, then sent once each, in the order they were first sent; in debug builds
// sent events also appear as on-screen tips (as far as the launch configuration's event level allows).
//
//   resident::AnalyticsManager::SendEvent("update_start", {{{"sub_app_id", "mainapp"}}});
//
// The queue and the readiness flag belong to the running engine. SendEvent and SetUserProperty may be called
// from any thread; the client's readiness completion, which arrives on a thread of its own, is handed to the
// main thread, where the queue is drained. Tips are always made on the main thread.
#include "engine/core/Component.h"
#include "runtime/platform/Util.h"

#include <optional>
#include <string>

namespace resident {

class AnalyticsManager : public engine::Behaviour {
public:
    // Parameters in insertion order; values are always text.
    using Params = Util::Dictionary;

    struct eventStruct {
        std::string eventName;
        std::optional<Params> param;
        bool isSDK = false;
    };

    // isSDK: built by the services manager's event routine (its tips show only at event level 2).
    static void SendEvent(const std::string& eventName, const std::optional<Params>& param = std::nullopt,
                          bool isSDK = false);
    // Sets the property when the client is ready; before that it is dropped. Always logged.
    static void SetUserProperty(const std::string& name, const std::string& property);

    // Whether the client reported its dependencies available in this run.
    static bool clientReady();
    // Events waiting for the client.
    static std::size_t queuedCount();

protected:
    void Start() override;
};

} // namespace resident
