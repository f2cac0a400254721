// The desktop player: boots an app package's launch scene headless and runs its frames until the launch has
// created the next page (exit status 0) or --max-seconds of real time have passed (1); usage errors give 2.
// With --window the app is shown and played in a window until it is closed or --max-seconds pass.
//
//   player --package samples/dressup/package --data /tmp/dressup-data --max-seconds 5
#include "apps/player/PlayerSettings.h"
#include "apps/player/Screenshot.h"
#include "apps/player/TerminalProgress.h"
#include "apps/player/WindowRun.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/host/DesktopHost.h"
#include "engine/hotcode/HotCode.h"
#include "engine/io/Files.h"
#include "engine/sdk/SdkSettings.h"
#include "runtime/Components.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/launch/LaunchSignals.h"
#include "runtime/launch/PolicyGate.h"
#include "runtime/services/ServicesSettings.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <unistd.h>

namespace {

constexpr int kHandedOver = 0, kTimedOut = 1, kUsage = 2;

int Usage(const std::string& error) {
    std::fprintf(stderr, "player: %s\n", error.c_str());
    return kUsage;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Runs an app package's launch scene in the desktop player."};
    std::string package, data, cache, settingsFile, platform, screenshot;
    double maxSeconds = 10;
    bool fast = false, windowed = false;
    cli.add_option("--package", package, "the app package directory (StreamingAssets/, Resources/, scenes/)")
        ->required()
        ->check(CLI::ExistingDirectory);
    cli.add_option("--data", data, "the persistent data directory (created when missing)")->required();
    cli.add_option("--cache", cache, "the temporary cache directory (default: <data>/../cache)");
    cli.add_option("--settings", settingsFile, "a player settings file (JSON)")->check(CLI::ExistingFile);
    cli.add_option("--platform", platform, "the platform to emulate")
        ->check(CLI::IsMember({"android", "ios", "editor", "desktop"}));
    cli.add_option("--max-seconds", maxSeconds, "how long to run, in real seconds")->check(CLI::NonNegativeNumber);
    cli.add_flag("--fast", fast, "run frames back to back in virtual time instead of real time");
    cli.add_option("--screenshot", screenshot, "write the frame shown at exit to this PNG file");
    cli.add_flag("--window", windowed, "show the app in a window and play it until the window is closed");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e) == 0 ? 0 : kUsage;
    }

    player::PlayerSettings settings;
    std::string error;
    if (!settingsFile.empty() && !player::LoadSettings(settingsFile, settings, &error))
        return Usage(error);
    if (!platform.empty())
        settings.app.platform = *engine::ParsePlatform(platform);
    settings.app.packagePath = package;
    settings.app.persistentDataPath = data;
    settings.app.temporaryCachePath =
        cache.empty() ? std::filesystem::path(data).parent_path() / "cache" : std::filesystem::path(cache);

    engine::EngineSettings es;
    es.app = settings.app;
    es.virtualTime = fast;
    engine::Engine eng(std::move(es));
    resident::RegisterComponents(eng.Components());
    resident::PolicyGate::privacyUrl = settings.privacyUrl;
    eng.Extension<resident::ContentServers>() = settings.contentServers;
    auto host = engine::DesktopHost::Install(settings.host);
    if (!settings.moduleKey.empty()) {
        auto key = engine::ParsePublicKey(settings.moduleKey);
        if (!key)
            return Usage("moduleKey must be 64 hexadecimal digits");
        eng.Extension<engine::HotCode>().SetPublicKey(*key);
    }
    // The same settings file scripts the analytics, remote-configuration and ads stand-ins, and holds the
    // services' server address and account values.
    if (!settingsFile.empty()) {
        const std::string text = engine::ReadFile(settingsFile).value_or("");
        if (!engine::ConfigureSdkClients(text, &error) || !resident::ConfigureServices(text, &error))
            return Usage(error);
    }
    engine::Log::Info("player: " + std::string(engine::PlatformName(eng.App().platform())) + ", package " +
                      eng.App().dataPath() + ", data " + eng.App().persistentDataPath());
    if (!eng.LoadScene(settings.launchScene))
        return kUsage;

    auto& launch = resident::LaunchSignals::Current();
    std::optional<player::TerminalProgress> bar;
    if (::isatty(STDOUT_FILENO))
        bar.emplace();
    // Declining the privacy terms asks the host to quit: the run ends there, without a hand-over.
    auto finished = [&] {
        if (bar)
            bar->Show(launch.fillAmount());
        return launch.nextPageDone || host->quitRequested();
    };
    if (windowed) {
        const auto showFrame = [&] { finished(); };
        if (!player::RunInWindow(maxSeconds, showFrame, screenshot))
            return kUsage;
    } else if (fast) {
        // Frames back to back; the network and the budget timer still count real time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
        eng.RunUntil([&] { return finished() || std::chrono::steady_clock::now() >= deadline; },
                     std::numeric_limits<int>::max());
    } else {
        eng.RunRealTime(finished, maxSeconds);
    }
    bar.reset();
    if (!windowed) {
        if (launch.nextPageDone)
            eng.RunFrame(); // the page's behaviours start before their first frame
        if (!screenshot.empty())
            player::WriteScreenshot(screenshot);
    }
    if (launch.nextPageDone) {
        engine::Log::Info("player: the next page is up");
        return kHandedOver;
    }
    engine::Log::Info(host->quitRequested() ? "player: the app quit before the next page"
                                            : "player: no next page within " + std::to_string(maxSeconds) + " s");
    return kTimedOut;
}
