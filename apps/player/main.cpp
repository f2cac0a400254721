// The desktop player: boots an app package's launch scene headless and runs its frames until the launch has
// created the next page, or --max-seconds of real time have passed when given. With --window the app is
// shown and played in a window until it is closed or --max-seconds pass. Exit status: 0 the next page is up
// with its game logic, 1 no next page in time (or the app quit), 2 a usage error, 3 the next page is up but
// the game-logic module did not load (missing or refused), 4 the next page cannot be built, 128 + N stopped
// by signal N (SIGINT, SIGTERM: after a clean shutdown).
//
//   player --package samples/dressup/package --data /tmp/dressup-data --max-seconds 5
#include "apps/player/DeviceState.h"
#include "apps/player/Display.h"
#include "apps/player/PlayerSettings.h"
#include "apps/player/Screenshot.h"
#include "apps/player/ScriptedPlay.h"
#include "apps/player/StopSignals.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/Version.h"
#include "engine/host/DesktopHost.h"
#include "engine/hotcode/HotCode.h"
#include "engine/io/Files.h"
#include "engine/net/WebRequest.h"
#include "engine/sdk/SdkSettings.h"
#include "runtime/Components.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/DigestCache.h"
#include "runtime/hotupdate/HotUpdateAndDownload.h"
#include "runtime/launch/LaunchSignals.h"
#include "runtime/launch/PolicyGate.h"
#include "runtime/services/ServicesSettings.h"
#include "tools/cli/CommandLine.h"
#include "tools/cli/TerminalProgress.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>

namespace {

constexpr int kHandedOver = 0, kTimedOut = 1, kUsage = tools::kUsageError, kNoGameLogic = 3, kNoNextPage = 4;
// The shells' convention for a program ended by a signal.
constexpr int kSignalled = 128;

int Usage(const std::string& error) {
    std::fprintf(stderr, "player: %s\n", error.c_str());
    return kUsage;
}

// For ever, when no limit is given: a first update of a large content set takes as long as it takes.
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

} // namespace

int RunProgram(int argc, char** argv) {
    CLI::App cli{"Runs an app package's launch scene in the desktop player."};
    tools::AddStandardOptions(cli, "player");
    std::string package, data, cache, settingsFile, platform, screenshot, playFile;
    std::optional<double> maxSeconds;
    bool fast = false, quiet = false, verbose = false, windowed = false;
    auto* packageOption =
        cli.add_option("--package", package, "the app package directory (StreamingAssets/, Resources/, scenes/)")
            ->check(CLI::ExistingDirectory);
    cli.add_option("--data", data, "the persistent data directory (created when missing)")->required();
    cli.add_option("--cache", cache, "the temporary cache directory (default: <data>/../cache)");
    cli.add_option("--settings", settingsFile, "a player settings file (JSON)")->check(CLI::ExistingFile);
    cli.add_option("--platform", platform, "the platform to emulate")
        ->check(CLI::IsMember({"android", "ios", "editor", "desktop"}));
    cli.add_option("--max-seconds", maxSeconds, "give up after this many real seconds (default: no limit)")
        ->check(CLI::NonNegativeNumber);
    cli.add_flag("--fast", fast, "run frames back to back in virtual time instead of real time");
    cli.add_option("--screenshot", screenshot, "write the frame shown at exit to this PNG file");
    cli.add_option("--play", playFile, "play a script (JSON): pointer input and pictures; run until it ends")
        ->check(CLI::ExistingFile);
    cli.add_flag("--window", windowed, "show the app in a window and play it until the window is closed");
    auto* quietFlag = cli.add_flag("-q,--quiet", quiet, "log warnings and errors only");
    cli.add_flag("-v,--verbose", verbose, "log everything, with stack traces")->excludes(quietFlag);
    bool state = false, json = false;
    auto* stateFlag = cli.add_flag("--state", state, "print what --data holds of the install and the boot, and exit");
    cli.add_flag("--json", json, "with --state: as one JSON object")->needs(stateFlag);
    if (auto status = tools::Parse(cli, argc, argv))
        return *status;
    if (state)
        return player::PrintDeviceState(data, json);
    if (packageOption->empty())
        return Usage("--package is required");
    if (quiet || verbose)
        engine::Log::SetLevel(quiet ? engine::LogLevel::Warning : engine::LogLevel::Debug);

    // The settings file is read once: the player, the services and the client stand-ins each take their
    // sections from this text.
    std::string settingsText;
    player::PlayerSettings settings;
    std::string error;
    if (!settingsFile.empty()) {
        auto text = engine::ReadFile(settingsFile);
        if (!text)
            return Usage("cannot read " + settingsFile);
        settingsText = std::move(*text);
        if (!player::ReadSettings(settingsText, settingsFile, settings, &error))
            return Usage(error);
    }
    if (!platform.empty())
        settings.app.platform = *engine::ParsePlatform(platform);
    settings.app.packagePath = package;
    settings.app.persistentDataPath = data;
    settings.app.temporaryCachePath =
        cache.empty() ? std::filesystem::path(data).parent_path() / "cache" : std::filesystem::path(cache);
    // The first line says which build this is, for the logs people send in.
    engine::Log::Info("player " + std::string(engine::kVersion) + ": " +
                      std::string(engine::PlatformName(settings.app.platform)) + ", package " + package + ", data " +
                      data);

    // Before the engine, so that a signal while it shuts down is still only remembered. In a window SDL turns
    // these signals into closing the window.
    std::optional<player::StopSignals> stop;
    if (!windowed)
        stop.emplace();
    // Opened only when a window or a picture is asked for; before the engine, so that its code outlives
    // what it made for the engine.
    std::unique_ptr<player::DisplayModule> display;
    engine::EngineSettings es;
    es.app = settings.app;
    es.virtualTime = fast;
    engine::Engine eng(std::move(es));
    resident::RegisterComponents(eng.Components());
    resident::PolicyGate::privacyUrl = settings.privacyUrl;
    eng.Extension<resident::ContentServers>() = settings.contentServers;
    eng.Extension<resident::DigestCacheSetting>().enabled = settings.digestCache;
    auto host = engine::DesktopHost::Install(settings.host);
    if (!settings.moduleKey.empty()) {
        auto key = engine::ParsePublicKey(settings.moduleKey);
        if (!key)
            return Usage("moduleKey must be 64 hexadecimal digits");
        eng.Extension<engine::HotCode>().SetPublicKey(*key);
    }
    if (!settings.contentKey.empty()) {
        auto key = engine::ParsePublicKey(settings.contentKey);
        if (!key)
            return Usage("contentKey must be 64 hexadecimal digits");
        eng.Extension<resident::ContentTrust>().contentKey = *key;
    }
    if (!settings.caFile.empty()) {
        if (!engine::ReadFile(settings.caFile, &error))
            return Usage("caFile: " + error);
        engine::WebRequest::Limits().caFile = settings.caFile;
    }
    if (!settings.followRedirects)
        engine::WebRequest::Limits().redirects = engine::RedirectPolicy::Refuse;
    // The same settings scripts the analytics, remote-configuration and ads stand-ins, and holds the services'
    // server address and account values.
    if (!settingsFile.empty() &&
        (!engine::ConfigureSdkClients(settingsText, &error) || !resident::ConfigureServices(settingsText, &error)))
        return Usage(error);
    std::unique_ptr<player::ScriptedPlay> play;
    if (!playFile.empty()) {
        const auto text = engine::ReadFile(playFile);
        if (!text || !(play = player::ScriptedPlay::Parse(*text, &error)))
            return Usage(text ? error : "cannot read " + playFile);
    }
    if (windowed || !screenshot.empty() || (play && play->takesPictures())) {
        if (!(display = player::DisplayModule::Load(&error)))
            return Usage(error);
        if (play)
            play->SetDisplay(display->display());
    }
    if (!eng.LoadScene(settings.launchScene))
        return kUsage;

    auto& launch = resident::LaunchSignals::Current();
    std::optional<tools::TerminalProgress> bar;
    bar.emplace();
    // Declining the privacy terms asks the host to quit: the run ends there, without a hand-over.
    // With a play script, the run lasts as long as the script.
    auto finished = [&] {
        bar->Show(launch.fillAmount());
        if (play)
            play->Step();
        return (play ? play->done() : launch.nextPageDone && !launch.bootPending) || launch.nextPageFailed ||
               host->quitRequested() || (stop && stop->received());
    };
    const double limit = maxSeconds.value_or(kNoLimit);
    if (windowed) {
        const auto showFrame = [&] { finished(); };
        if (!display->display().RunInWindow(limit, showFrame, screenshot))
            return kUsage;
    } else if (fast) {
        // Frames back to back; the network and the budget timer still count real time.
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
        eng.RunUntil([&] { return finished() || elapsed() >= limit; }, std::numeric_limits<int>::max());
    } else {
        eng.RunRealTime(finished, limit);
    }
    bar.reset();
    if (!windowed) {
        if (launch.nextPageDone)
            eng.RunFrame(); // the page's behaviours start before their first frame
        if (!screenshot.empty())
            player::WriteScreenshot(display->display(), screenshot);
    }
    if (play)
        for (const auto& file : play->written())
            engine::Log::Info("player: wrote " + file);
    if (stop && stop->received()) {
        engine::Log::Info("player: stopped by signal " + std::to_string(stop->received()));
        return kSignalled + stop->received();
    }
    if (launch.nextPageFailed) {
        engine::Log::Error("player: the next page cannot be built (its bundle or its template is missing)");
        return kNoNextPage;
    }
    if (launch.nextPageDone && launch.gameLogicFailed) {
        engine::Log::Error("player: the next page is up without its game logic (the module did not load)");
        return kNoGameLogic;
    }
    if (launch.nextPageDone) {
        engine::Log::Info("player: the next page is up");
        return kHandedOver;
    }
    engine::Log::Info(host->quitRequested() ? "player: the app quit before the next page"
                                            : "player: no next page within " + std::to_string(limit) + " s");
    return kTimedOut;
}

int main(int argc, char** argv) {
    return tools::RunMain("player", RunProgram, argc, argv);
}
