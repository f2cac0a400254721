#pragma once
// The launch page's test base: a small content tree built with the packer library (the next page's bundle,
// one raw file of the main app, one built-in sub-app), packaged into the engine's package and published on a
// content server on 127.0.0.1; the launch page built from its template, with the real hot-update controller
// behind it; and readers of the analytics events that reached the events file.
#include "engine/core/SceneObject.h"
#include "engine/core/Template.h"
#include "engine/sdk/AnalyticsClient.h"
#include "runtime/Components.h"
#include "runtime/config/AppConst.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/launch/LaunchPageManager.h"
#include "runtime/launch/LaunchSignals.h"
#include "runtime/services/AnalyticsManager.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"
#include "tests/common/SentEvents.h"
#include "tools/packer/BundleBuilder.h"
#include "tools/packer/ContentSource.h"
#include "tools/packer/Publisher.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace launch_test {

using Params = std::vector<std::pair<std::string, std::string>>;

// The main app's raw file: in the source, installed, on the server; and the server's version file.
inline constexpr const char* kRawFile = "mainapp/raw/notes.txt";
inline constexpr const char* kInstalledRaw = "mainappraw/notes.txt";
inline constexpr const char* kServedRaw = "/android/production/1/mainappraw/notes.txt";
inline constexpr const char* kVersionFile = "/android/production/1/mainapp.txt";

inline engine::ApplicationSettings OnPlatform(engine::Platform platform) {
    engine::ApplicationSettings app;
    app.platform = platform;
    return app;
}

class LaunchTest : public testing_support::EngineTest {
protected:
    explicit LaunchTest(engine::Platform platform = engine::Platform::Android) : EngineTest(OnPlatform(platform)) {
        resident::RegisterComponents(eng().Components());
        WriteSource("first notes");
    }
    ~LaunchTest() override { resident::AppConst::SetConfig("{}"); }

    // The content source: the main app's next page and raw file, the built-in sub-app room1.
    void WriteSource(const std::string& notes) {
        using testing_support::WriteFile;
        const auto src = source_.path();
        WriteFile(src / "content.json", R"({"platform": "android", "channel": "production",
            "mainapp": {"version": 1}, "subapps": [{"name": "room1", "version": 1, "local": true}],
            "package": {"resVersion": 1, "timeOut": 30, "testLocalUrl": true}})");
        WriteFile(src / "pages" / "next.json", R"({"name": "NextPage"})");
        packer::FolderPlan plan{"mainapp",
                                {{"mainapp_subscription.bndl",
                                  {{src / "pages" / "next.json", engine::EntryType::Template, "NextPage"}},
                                  {}}}};
        auto built = packer::BuildBundles(plan, src / "mainapp" / "bundles");
        ASSERT_TRUE(built.ok) << built.error;
        WriteFile(src / kRawFile, notes);
        WriteFile(src / "room1" / "bundles" / "room1", "room1 manifest");
    }

    packer::Content LoadContent() {
        std::string error;
        auto content = packer::LoadContent(source_.path(), {}, &error);
        EXPECT_TRUE(content) << error;
        return content ? *content : packer::Content{};
    }
    // Packages the source, then sets the launch budget and update mode of its config.json.
    void PackageContent(int timeOut = 30, bool updateMode = true) {
        auto result = packer::Package(LoadContent(), packageDir());
        ASSERT_TRUE(result.ok) << result.error;
        const auto file = packageDir() / "StreamingAssets" / "config.json";
        auto config = nlohmann::json::parse(testing_support::ReadFile(file));
        config["timeOut"] = timeOut;
        config["UpdateMode"] = updateMode;
        testing_support::WriteFile(file, config.dump());
    }
    void PublishContent() {
        auto result = packer::Publish(LoadContent(), site_.root());
        ASSERT_TRUE(result.ok) << result.error;
    }

    // Starts the launch: analytics that become ready at once, the content servers, the launch page.
    void StartLaunch() {
        engine::AnalyticsClient::Current().Configure({.dependencyDelay = 0.01});
        engine::SceneObject::Create("Analytics")->AddComponent<resident::AnalyticsManager>();
        eng().Extension<resident::ContentServers>() = {site_.Url("/"), site_.Url("/"), site_.Url("/")};
        auto page = engine::Template::Parse(R"({"name": "LaunchPage",
            "components": [{"type": "LaunchPageManager", "progress": "Bar", "cursor": "Cursor", "loadDll": "Loader"}],
            "children": [{"name": "Bar", "components": [{"type": "Image", "fillAmount": 0}]},
                         {"name": "Cursor", "components": [{"type": "RectTransform"}]},
                         {"name": "Loader", "active": false}]})");
        ASSERT_TRUE(page);
        page_ = page->Instantiate()->GetComponent<resident::LaunchPageManager>();
        ASSERT_NE(page_, nullptr);
    }

    bool NextPageCreated() const { return resident::LaunchSignals::Current().nextPageDone; }
    bool RunToNextPage(double maxSeconds = 20) {
        return testing_support::RunUntilReal(
            eng(), [this] { return NextPageCreated(); }, maxSeconds);
    }
    bool RunUntilLogged(const std::string& line, double maxSeconds = 20) {
        return testing_support::RunUntilReal(
            eng(), [&] { return log_.Contains(line); }, maxSeconds);
    }

    // The parameters of the last event of that name in the events file; nullopt when there is none.
    std::optional<Params> Event(const std::string& name) {
        std::optional<Params> found;
        for (const auto& event : testing_support::SentEvents()) {
            if (event.name != name)
                continue;
            Params params;
            for (const auto& param : event.params) {
                const auto equals = param.find('=');
                params.emplace_back(param.substr(0, equals), param.substr(equals + 1));
            }
            found = std::move(params);
        }
        return found;
    }
    int EventCount(const std::string& name) {
        const auto events = testing_support::SentEvents();
        return static_cast<int>(
            std::count_if(events.begin(), events.end(), [&](const auto& event) { return event.name == name; }));
    }
    // The launch event, once analytics has written it.
    Params LoadingFinish() {
        testing_support::RunUntilReal(
            eng(), [this] { return Event("resource_loading_finish").has_value(); }, 5);
        return Event("resource_loading_finish").value_or(Params{{"missing", "resource_loading_finish"}});
    }
    // Requests that reached the content server for the path.
    int Requests(const std::string& path) {
        int n = 0;
        for (auto& r : site_.server().Requests())
            n += r.path == path;
        return n;
    }

    testing_support::TempDir source_;
    testing_support::ContentSite site_;
    resident::LaunchPageManager* page_ = nullptr;
};

} // namespace launch_test
