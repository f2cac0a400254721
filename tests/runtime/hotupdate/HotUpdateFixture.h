#pragma once
// The controller's test base: an Android engine in virtual time, a content server on 127.0.0.1 whose tree
// packer publishes from a content source written in the test, the launch configuration, ready analytics,
// and a record of every report the controller makes.
#include "engine/sdk/AnalyticsClient.h"
#include "runtime/config/AppConst.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/services/AnalyticsManager.h"
#include "tests/common/ContentSite.h"
#include "tests/common/RealTimeWait.h"
#include "tests/common/SentEvents.h"
#include "tools/packer/ContentSource.h"
#include "tools/packer/Publisher.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace hotupdate_test {

using H = resident::HotUpdateAndDownload;
namespace fs = std::filesystem;

// What the controller reported, in order: "progress 0.5", "complete mainapp", "fail room1", "noupdate",
// and the same with "back " in front for the background job.
struct Reports {
    std::vector<std::string> all;
    std::vector<float> progress, backProgress;

    std::size_t Count(const std::string& report) const {
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), report));
    }
    bool Has(const std::string& report) const { return Count(report) > 0; }
    // A foreground job ended.
    bool Ended() const {
        for (const auto& r : all)
            if (r.starts_with("complete ") || r.starts_with("fail ") || r == "noupdate")
                return true;
        return false;
    }
};

using testing_support::SentEvent;

class HotUpdateTest : public testing_support::EngineTest {
protected:
    explicit HotUpdateTest(engine::Platform platform = engine::Platform::Android)
        : EngineTest(engine::ApplicationSettings{.platform = platform}) {
        Start();
    }
    ~HotUpdateTest() override { resident::AppConst::SetConfig("{}"); }

    // Servers, analytics and the default launch configuration of a new engine.
    void Start() {
        eng().Extension<resident::ContentServers>() = {site.Url("/"), site.Url("/second/"), site.Url("/china/")};
        engine::AnalyticsClient::Current().Configure({.dependencyDelay = 0.001});
        engine::SceneObject::Create("Analytics")->AddComponent<resident::AnalyticsManager>();
        EXPECT_TRUE(testing_support::RunUntilReal(eng(), [] { return resident::AnalyticsManager::clientReady(); }));
        Configure({});
    }
    // A new engine on the same roots: the next launch.
    void Relaunch() {
        Restart({.platform = eng().App().platform()});
        Start();
    }

    // The launch configuration, at first: release, update mode on, no remote address list, main app version
    // 12, sub-apps room1 (3), level2 (5), room3 (3). `changes` overrides keys of the configuration so far.
    void Configure(const nlohmann::json& changes) {
        if (changes.is_object())
            config_.update(changes);
        resident::AppConst::SetConfig(config_.dump());
    }

    // ---- The content source and the server tree ----

    void Source(const std::string& path, const std::string& bytes) {
        testing_support::WriteFile(source() / path, bytes);
    }
    void Unsource(const std::string& path) { fs::remove_all(source() / path); }
    // Writes content.json: the main app's version and the sub-apps ("name:version", "name:version:local").
    void Describe(int mainVersion, const std::vector<std::string>& subapps = {}) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& sub : subapps) {
            std::istringstream in(sub);
            std::string name, version, local;
            std::getline(in, name, ':');
            std::getline(in, version, ':');
            std::getline(in, local, ':');
            list.push_back({{"name", name}, {"version", std::stoi(version)}, {"local", local == "local"}});
            fs::create_directories(source() / name);
        }
        fs::create_directories(source() / "mainapp");
        Source("content.json", nlohmann::json{{"platform", "android"},
                                              {"channel", channel_},
                                              {"mainapp", {{"version", mainVersion}}},
                                              {"subapps", list},
                                              {"package", {{"resVersion", 4}, {"timeOut", 10}}}}
                                   .dump());
    }
    void UseChannel(std::string channel) { channel_ = std::move(channel); }
    packer::Content Content() {
        std::string error;
        auto content = packer::LoadContent(source(), {}, &error);
        EXPECT_TRUE(content) << error;
        return content ? *content : packer::Content{};
    }
    // Publishes the content source into the server's tree.
    void Publish() {
        auto result = packer::Publish(Content(), site.root());
        ASSERT_TRUE(result.ok) << result.error;
    }
    // Writes the package's built-in data.
    void Package() {
        auto result = packer::Package(Content(), packageDir());
        ASSERT_TRUE(result.ok) << result.error;
    }
    // The server's folder of a version ("android/production/12/").
    fs::path ServerDir(int version) const {
        return site.root() / ("android/" + channel_ + "/" + std::to_string(version));
    }

    // ---- The controller ----

    // The controller, reporting into reports.
    H* Hot() {
        H* hot = H::Instance();
        hot->OnProgress = [this](float p) {
            reports.progress.push_back(p);
            reports.all.push_back("progress");
        };
        hot->OnComplete = [this](const std::string& app) { reports.all.push_back("complete " + app); };
        hot->OnFail = [this](const std::string& app) { reports.all.push_back("fail " + app); };
        hot->OnNoUpdate = [this] { reports.all.push_back("noupdate"); };
        hot->OnBackProgress = [this](float p) {
            reports.backProgress.push_back(p);
            reports.all.push_back("back progress");
        };
        hot->OnBackComplete = [this](const std::string& app) { reports.all.push_back("back complete " + app); };
        hot->OnBackFail = [this](const std::string& app) { reports.all.push_back("back fail " + app); };
        return hot;
    }
    // Runs until a foreground job ended (or 30 s of real time passed), and a few frames more so that a
    // report that should not follow would show.
    bool RunUntilEnded() {
        const bool ended = testing_support::RunUntilReal(
            eng(), [this] { return reports.Ended(); }, 30);
        eng().RunFrames(10);
        return ended;
    }
    bool RunUntilReport(const std::string& report) {
        return testing_support::RunUntilReal(
            eng(), [&] { return reports.Has(report); }, 30);
    }
    // Runs a whole update of the app and answers how it ended.
    std::string Update(const std::string& app, int version = -1) {
        reports = {};
        Hot()->UpdateGame(app, version);
        EXPECT_TRUE(RunUntilEnded()) << app;
        for (const auto& r : reports.all)
            if (r != "progress")
                return r;
        return "";
    }

    // ---- What happened ----

    std::string Data(const std::string& path) const { return testing_support::ReadFile(dataDir() / path); }
    // Whether the installed file holds these bytes (compared without printing them).
    bool Holds(const std::string& path, const std::string& bytes) const { return Data(path) == bytes; }
    bool HasData(const std::string& path) const { return fs::exists(dataDir() / path); }
    // The paths the server was asked for (decoded, without the query), in order.
    std::vector<std::string> Asked() {
        std::vector<std::string> paths;
        for (const auto& r : site.server().Requests())
            paths.push_back(r.path);
        return paths;
    }
    std::size_t AskedFor(const std::string& path) {
        const auto asked = Asked();
        return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), path));
    }
    std::vector<SentEvent> Sent() const { return testing_support::SentEvents(); }
    std::vector<std::string> SentNames() const {
        std::vector<std::string> names;
        for (const auto& e : Sent())
            names.push_back(e.name);
        return names;
    }

    testing_support::ContentSite site;
    Reports reports;

private:
    fs::path source() const { return sources_.path(); }
    testing_support::TempDir sources_;
    std::string channel_ = "production";
    nlohmann::json config_ = {{"UpdateMode", true},
                              {"testLocalUrl", true},
                              {"wrapVersion", 12},
                              {"resVersion", 4},
                              {"subappName", {"room1", "level2", "room3"}},
                              {"subappVersion", {3, 5, 3}}};
};

} // namespace hotupdate_test
