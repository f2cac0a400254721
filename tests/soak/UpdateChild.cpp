// The child a soak kills at random moments: boots an engine on a data directory, as an Android build whose
// main app has the given content version, and brings the main app up to date from a content server.
//
//   soak_update_child <persistent data dir> <server base address, ending in "/"> <version>|repair
//
// Frames run back to back in real time. Prints the outcome and exits with 0 ("complete", "no update"),
// 1 ("fail"), 2 (usage) or 3 (no outcome within a minute). A normal exit saves the preferences. With "repair"
// in place of a version it only does what a launch does first, as the controller is created (unusable staging
// cleared, an install a journal names finished or undone, a failed start rolled back), and prints "repaired".
#include "engine/core/Engine.h"
#include "runtime/config/AppConst.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

namespace {

enum class Outcome { None, Complete, NoUpdate, Fail };

constexpr double kMostSeconds = 60;

std::string LaunchConfig(int version) {
    // testLocalUrl: the built-in server list, without waiting for the remote configuration.
    return R"({"DebugMode": false, "UpdateMode": true, "testLocalUrl": true, "resVersion": 1, "timeOut": 10,
               "subappName": ["room1"], "subappVersion": [1], "wrapVersion": )" +
           std::to_string(version) + "}";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <data dir> <server base address> <version>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path data = argv[1];
    engine::EngineSettings settings;
    settings.app.platform = engine::Platform::Android;
    settings.app.persistentDataPath = data;
    settings.app.temporaryCachePath = data.parent_path() / (data.filename().string() + "-cache");
    settings.app.packagePath = data.parent_path() / (data.filename().string() + "-package");
    engine::Engine eng(std::move(settings));
    const bool repair = std::string(argv[3]) == "repair";
    resident::AppConst::SetConfig(LaunchConfig(repair ? 1 : std::stoi(argv[3])));
    eng.Extension<resident::ContentServers>().primary = argv[2];

    Outcome outcome = Outcome::None;
    auto* hot = resident::HotUpdateAndDownload::Instance();
    if (repair) {
        std::puts("repaired");
        return 0;
    }
    hot->OnComplete = [&](const std::string&) {
        if (outcome == Outcome::None) // a failure is followed by OnComplete too
            outcome = Outcome::Complete;
    };
    hot->OnNoUpdate = [&] { outcome = Outcome::NoUpdate; };
    hot->OnFail = [&](const std::string&) { outcome = Outcome::Fail; };
    hot->UpdateGame(std::string(resident::HotUpdateAndDownload::MAINAPP), -1);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kMostSeconds);
    eng.RunUntil([&] { return outcome != Outcome::None || std::chrono::steady_clock::now() > deadline; },
                 std::numeric_limits<int>::max());
    switch (outcome) {
    case Outcome::Complete:
        std::puts("complete");
        return 0;
    case Outcome::NoUpdate:
        std::puts("no update");
        return 0;
    case Outcome::Fail:
        std::puts("fail");
        return 1;
    case Outcome::None:
        break;
    }
    std::puts("no outcome");
    return 3;
}
