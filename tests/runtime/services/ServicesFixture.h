#pragma once
// The services' test base: an engine with the runtime's component types, the sample package's built-in
// templates in its Resources folder, and readers of what reached the analytics client.
#include "engine/core/SceneObject.h"
#include "engine/sdk/AnalyticsClient.h"
#include "runtime/Components.h"
#include "runtime/config/AppConst.h"
#include "runtime/services/AnalyticsManager.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"
#include "tests/common/SentEvents.h"

#include <filesystem>
#include <string>
#include <vector>

namespace services_test {

using testing_support::SentEvent;

class ServicesTest : public testing_support::EngineTest {
protected:
    explicit ServicesTest(engine::ApplicationSettings app = {}) : EngineTest(std::move(app)) {
        for (auto name : {"enentTip.json", "vitialCanvas.json", "[MoreGameButton].json"}) {
            std::filesystem::path from = std::filesystem::path(RESIDENT_SAMPLE_RESOURCES) / name;
            if (std::filesystem::exists(from))
                std::filesystem::copy_file(from, packageDir() / "Resources" / name,
                                           std::filesystem::copy_options::overwrite_existing);
        }
        resident::RegisterComponents(eng().Components());
    }
    ~ServicesTest() override { resident::AppConst::SetConfig("{}"); }

    // A new engine on the same roots, with the runtime's component types.
    void RestartWith(engine::ApplicationSettings app) {
        Restart(std::move(app));
        resident::RegisterComponents(eng().Components());
    }

    // Starts analytics and waits until it is ready, so what is sent reaches the events file at once.
    void ReadyAnalytics() {
        engine::AnalyticsClient::Current().Configure({.dependencyDelay = 0.01});
        engine::SceneObject::Create("Analytics")->AddComponent<resident::AnalyticsManager>();
        ASSERT_TRUE(testing_support::RunUntilReal(eng(), [] { return resident::AnalyticsManager::clientReady(); }));
    }

    std::vector<SentEvent> Sent() { return testing_support::SentEvents(); }

    std::vector<std::string> SentNames() {
        std::vector<std::string> names;
        for (auto& e : Sent())
            names.push_back(e.name);
        return names;
    }
};

} // namespace services_test
