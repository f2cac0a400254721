// Start-up overhead of the desktop player: the time from process start to the hand-over to the game logic on
// a second launch of the sample game with nothing to update (served over loopback by the in-process content
// server), less the waits the launch sequence prescribes, and the peak memory of that process. Each launch of
// the player is paired with one of the reference, the same player built without its display loader (no window
// or picture code, nothing of SDL): the ratio shows what the display costs a headless launch.
//
// The prescribed waits on that path, in game time: 0.1 s after the extraction, 0.1 s before the server
// check reads the remote configuration, the final 0.1 s bar animation and the 0.5 s before the next page:
// 0.8 s. In real time they pass on the clock (each ends at the first frame after it, at 60 fps); with --fast
// frames run back to back and game time costs nothing, so the whole run is overhead.
//
// Run: build/ci/bench/startup_bench   (the summary with the ratios follows the benchmark table)
#include "bench/common/Measurements.h"
#include "engine/io/Files.h"
#include "tools/content-server/ContentServer.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double kPrescribedSeconds = 0.1 + 0.1 + 0.1 + 0.5;

struct Run {
    double seconds = 0;
    double peakMiB = 0;
    int status = -1;
};

// A data directory after a first launch, the settings and the content server, made once for the whole run.
struct Site {
    fs::path base, data, settings;
    std::unique_ptr<content_server::ContentServer> server;

    Site() {
        std::string pattern = (fs::temp_directory_path() / "startup-bench-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        data = base / "data";
        settings = base / "player.json";
        const fs::path sample = DRESSUP_BUILD_DIR;
        server = std::make_unique<content_server::ContentServer>(sample / "server");
        auto json = nlohmann::json::parse(engine::ReadFile(sample / "player.json").value_or("{}"));
        const std::string address = server->address() + "/";
        json["contentServers"] = {{"primary", address}, {"secondary", address}, {"china", address}};
        json["services"] = {{"configServer", server->address() + "/config"}};
        json["remoteConfig"] = {{"source", address + "config/remote.json"}};
        // The analytics client's own readiness latency is not ours.
        json["analytics"] = {{"dependencyDelay", 0}};
        engine::WriteFileAtomic(settings, json.dump());
        if (Launch(true, PLAYER_PATH).status != 0)
            std::fprintf(stderr, "startup_bench: the first launch did not hand over\n");
    }
    ~Site() {
        server.reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    Run Launch(bool fast, const char* program) const {
        const std::string package = (fs::path(DRESSUP_BUILD_DIR) / "package").string(), dataText = data.string(),
                          settingsText = settings.string();
        std::vector<const char*> argv = {
            program,      "--package",          package.c_str(), "--data", dataText.c_str(),
            "--settings", settingsText.c_str(), "--max-seconds", "60"};
        if (fast)
            argv.push_back("--fast");
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        Run run;
        pid_t pid = 0;
        const auto start = std::chrono::steady_clock::now();
        const int spawned = posix_spawn(&pid, program, &actions, nullptr, const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return run;
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return run;
    }
};

Site& TheSite() {
    static Site site;
    return site;
}

// The runs of each mode, of the player and of the reference.
struct Pair {
    std::vector<Run> player, reference;
};

std::map<std::string, Pair>& Runs() {
    static std::map<std::string, Pair> runs;
    return runs;
}

// The iteration's time is the player's; the reference runs beside it, first on every other iteration, so that
// a drift of the machine's load weighs on both alike.
void SecondLaunch(benchmark::State& state, bool fast) {
    auto& site = TheSite();
    auto& pair = Runs()[fast ? "fast" : "real time"];
    bool referenceFirst = false;
    for (auto _ : state) {
        Run reference;
        if (referenceFirst)
            reference = site.Launch(fast, HEADLESS_PLAYER_PATH);
        const Run run = site.Launch(fast, PLAYER_PATH);
        if (!referenceFirst)
            reference = site.Launch(fast, HEADLESS_PLAYER_PATH);
        referenceFirst = !referenceFirst;
        if (run.status != 0 || reference.status != 0) {
            state.SkipWithError(run.status != 0 ? "the player did not hand over" : "the reference did not hand over");
            return;
        }
        state.SetIterationTime(run.seconds);
        pair.player.push_back(run);
        pair.reference.push_back(reference);
    }
    double peak = 0;
    for (const auto& r : pair.player)
        peak = std::max(peak, r.peakMiB);
    state.counters["peak_MiB"] = peak;
}

void BM_SecondLaunchFast(benchmark::State& state) {
    SecondLaunch(state, true);
}
void BM_SecondLaunchRealTime(benchmark::State& state) {
    SecondLaunch(state, false);
}
BENCHMARK(BM_SecondLaunchFast)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SecondLaunchRealTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

struct Medians {
    double seconds, peakMiB;
};

Medians MediansOf(const std::vector<Run>& runs) {
    std::vector<double> seconds, peaks;
    for (const auto& r : runs) {
        seconds.push_back(r.seconds);
        peaks.push_back(r.peakMiB);
    }
    return {bench_support::Median(seconds), bench_support::Median(peaks)};
}

void PrintSummary() {
    std::printf("\nSecond launch, nothing to update (medians of the runs above):\n");
    for (const auto& [mode, pair] : Runs()) {
        const auto player = MediansOf(pair.player), reference = MediansOf(pair.reference);
        const double prescribed = mode == "fast" ? 0 : kPrescribedSeconds;
        const double overhead = player.seconds - prescribed;
        std::printf("  %-9s  to hand-over %.1f ms, prescribed waits %.1f ms, overhead %.1f ms (%.2f x the prescribed "
                    "%.1f s), peak memory %.1f MiB\n",
                    mode.c_str(), player.seconds * 1e3, prescribed * 1e3, overhead * 1e3, overhead / kPrescribedSeconds,
                    kPrescribedSeconds, player.peakMiB);
        std::printf("  %-9s  the build without display: %.1f ms, %.1f MiB; the player / it: %.2f x the time (%.2f x "
                    "the overhead), %.2f x the memory\n",
                    "", reference.seconds * 1e3, reference.peakMiB, player.seconds / reference.seconds,
                    overhead / (reference.seconds - prescribed), player.peakMiB / reference.peakMiB);
    }
}

} // namespace

int main(int argc, char** argv) {
    return bench_support::RunWithSummary(argc, argv, PrintSummary);
}
