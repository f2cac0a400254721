// What a launch that finds nothing to update costs on the wire against nginx (the documented locations,
// docs/nginx/content.conf), for a main app of 10 000 files: the server check and the version file asked for
// as an earlier runtime did, whole, against the same two requests asking whether the installed copy changed
// (If-None-Match, answered 304). Bytes are nginx's own count of each request and answer, headers included.
// Run: build/ci/bench/network_bench   (needs nginx; the summary of medians with the ratio follows the table)
#include "bench/common/Measurements.h"
#include "bench/hotupdate/UpdateSite.h"
#include "engine/core/Log.h"
#include "tests/e2e/Nginx.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using hotupdate_bench::Report;
using hotupdate_bench::UpdateSite;

constexpr int kFiles = 10000;
constexpr int kVersion = 12;
const std::string kMainApp(resident::HotUpdateAndDownload::MAINAPP);

struct Served {
    UpdateSite site;
    std::unique_ptr<e2e::Nginx> nginx;

    Served() {
        engine::Log::SetEcho(false);
        site.Publish(R"({"platform": "android", "channel": "production", "mainapp": {"version": 12}})",
                     [](const fs::path& source) {
                         for (int i = 0; i < kFiles; ++i) {
                             const fs::path file =
                                 source / "mainapp" / "bundles" / ("item_" + std::to_string(i) + ".bndl");
                             fs::create_directories(file.parent_path());
                             std::ofstream(file) << "dress " << i;
                         }
                     });
        site.Install(kMainApp, kVersion);
        nginx = std::make_unique<e2e::Nginx>(site.root(), "include " + std::string(RESIDENT_NGINX_CONF) + ";\n");
        site.ServeFrom(nginx->address() + "/");
    }
    // Bytes in both directions of the answers logged so far.
    std::uint64_t WireBytes() const {
        std::ifstream in(nginx->wireLog());
        std::uint64_t sum = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            std::uint64_t status = 0, request = 0, answer = 0;
            fields >> status >> request >> answer;
            sum += request + answer;
        }
        return sum;
    }
};

Served& Site() {
    static Served served;
    return served;
}

// One no-change launch; conditional: with the validators the previous launch kept.
void Launch(benchmark::State& state, bool conditional, const char* key) {
    auto& s = Site();
    for (auto _ : state) {
        if (!conditional)
            fs::remove(s.site.data() / (kMainApp + ".validators")); // as an earlier runtime asked
        const auto before = s.WireBytes();
        const auto run = s.site.RunJob(kVersion, 0, [](auto& hot) { hot.UpdateGame(kMainApp, -1); });
        if (run.report != Report::NoUpdate)
            state.SkipWithError("the launch did not end with no update");
        const auto bytes = static_cast<double>(s.WireBytes() - before);
        state.SetIterationTime(run.seconds);
        state.counters["wire_bytes"] = bytes;
        bench_support::Record(key, bytes);
    }
}

void BM_NoChangeLaunch_Whole(benchmark::State& state) {
    Launch(state, false, "whole");
}
void BM_NoChangeLaunch_IfNoneMatch(benchmark::State& state) {
    Launch(state, true, "conditional");
}

BENCHMARK(BM_NoChangeLaunch_Whole)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoChangeLaunch_IfNoneMatch)->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintSummary() {
    auto median = bench_support::Medians();
    const double whole = median["whole"], conditional = median["conditional"];
    std::printf("\nno-change launch of %d files against nginx, bytes on the wire (medians):\n", kFiles);
    std::printf("  check and version file whole:        %10.0f\n", whole);
    std::printf("  both asked If-None-Match (304):      %10.0f\n", conditional);
    std::printf("  ratio: %.4f (%.2f%% of the whole; the goal is at most 5%%)\n", whole ? conditional / whole : 0,
                whole ? 100 * conditional / whole : 0);
}

} // namespace

int main(int argc, char** argv) {
    if (!e2e::Nginx::Program()) {
        std::fprintf(stderr, "network_bench needs nginx\n");
        return 1;
    }
    return bench_support::RunWithSummary(argc, argv, PrintSummary);
}
