// Transfer throughput against the curl command line, both fetching from the same in-process content server
// over loopback in one run:
//   - a 256 MiB file streamed to disk through StreamingWebRequest with the frame loop running at 60 fps,
//     against `curl -s -o`;
//   - 1000 files of 4 KiB through DownloadOneFile (10 at once, one start per frame) at 60 fps and with
//     frames back to back, against `curl --parallel --parallel-max 10`; the same files through plain
//     WebRequests refilled as soon as a slot frees, to show what the one-start-per-frame rule costs.
// Run: build/ci/bench/transfer_bench   (the summary of medians with the ratios follows the benchmark table)
#include "bench/common/Measurements.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/core/SceneObject.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"
#include "runtime/transfer/DownloadOneFile.h"
#include "runtime/transfer/StreamingWebRequest.h"
#include "tools/content-server/ContentServer.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <tuple>

extern char** environ;

namespace fs = std::filesystem;
using resident::DownloadOneFile;

namespace {

// 268,435,456 bytes, which still fits the std::int32_t that the streaming benchmark casts it to; 2
// GiB would not.
constexpr std::size_t kBigSize = std::size_t{256} << 20;
constexpr int kSmallFiles = 1000;
constexpr std::size_t kSmallSize = 4096;
// Sets the number of DirectFetcher slots and curl's --parallel-max. Nothing here passes it to
// DownloadOneFile, so changing it alone would make the comparison uneven.
constexpr int kAtOnce = 10;
constexpr int kFps = 60;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// File 7 is "0007.bin". The served file, its URL and its output file all take their name from
// here, so they stay in step.
std::string SmallName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.bin", i);
    return name;
}

// The served files and the content server, made once for the whole run.
struct Site {
    fs::path base, root, out;
    std::unique_ptr<content_server::ContentServer> server;

    Site() {
        std::string pattern = (fs::temp_directory_path() / "transfer-bench-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        root = base / "site";
        out = base / "out";
        // This also creates root itself, which big.bin needs below.
        fs::create_directories(root / "small");
        std::vector<char> block(1 << 20);
        // Each byte is bits 13 to 20 of i times the constant, so the content is the same in every
        // run. Byte 0 is 0; for byte 1, 2654435761 >> 13 is 324027, whose low eight bits are 187.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((i * 2654435761u) >> 13);
        std::ofstream big(root / "big.bin", std::ios::binary);
        // Writes whole 1 MiB blocks, 256 of them. kBigSize has to stay a multiple of the block, or
        // the file would come out larger than the size the benchmarks check for.
        for (std::size_t written = 0; written < kBigSize; written += block.size())
            big.write(block.data(), static_cast<std::streamsize>(block.size()));
        big.close();
        // Each file starts one byte further into the block, so neighbours are shifted copies of
        // each other. The last one reads bytes 999 to 5094, well inside the block.
        for (int i = 0; i < kSmallFiles; ++i)
            std::ofstream(root / "small" / SmallName(i), std::ios::binary).write(block.data() + i, kSmallSize);
        server = std::make_unique<content_server::ContentServer>(root);
    }
    ~Site() {
        // Stop serving before the files are deleted.
        server.reset();
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    std::string SmallUrl(int i) const { return server->Url("/small/" + SmallName(i)); }
    // An empty output directory for the next run.
    fs::path FreshOut() const {
        // Removing the last run's files means a leftover big.bin cannot pass the size check.
        // Callers do this before they start the clock, so the deletion is not measured.
        fs::remove_all(out);
        fs::create_directories(out);
        return out;
    }
};

Site& TheSite() {
    // Built on first use, so the 256 MiB are written only if a benchmark runs, and before its
    // clock starts. The destructor removes the tree at program exit.
    static Site site;
    return site;
}

// What each benchmark measured, every repetition, for the summary.
using bench_support::Record;

// The arguments are taken by value because argv needs writable strings that live until the spawn
// returns. A failed spawn and a death by signal both give -1, so callers need only compare with 0.
int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each iteration gets its own engine, so the frame count read at the end belongs to that iteration
// alone. The three paths lie beside the served tree and the output directory, so FreshOut does not
// touch them.
std::unique_ptr<engine::Engine> RealTimeEngine() {
    engine::EngineSettings s;
    s.app.persistentDataPath = TheSite().base / "data";
    s.app.temporaryCachePath = TheSite().base / "cache";
    s.app.packagePath = TheSite().base / "package";
    return std::make_unique<engine::Engine>(std::move(s));
}

// Runs frames at the target rate, or back to back when fps is 0, until done().
void RunFrames(engine::Engine& e, int fps, const std::function<bool()>& done) {
    // The real-time run is limited to 600 seconds; the back-to-back run gets the largest int as
    // its limit, which leaves the ending to done().
    if (fps)
        e.RunRealTime(done, 600, fps);
    else
        e.RunUntil(done, std::numeric_limits<int>::max());
}

// Adds nothing to Behaviour; it is there so that a scene object has a component to start the
// routine on.
class Host : public engine::Behaviour {};

void BM_StreamToDisk_StreamingWebRequest(benchmark::State& state) {
    auto& site = TheSite();
    for (auto _ : state) {
        const std::string file = (site.FreshOut() / "big.bin").string();
        auto e = RealTimeEngine();
        auto* host = engine::SceneObject::Create("Host")->AddComponent<Host>();
        bool done = false, error = false;
        const double start = Now();
        // The lambda captures nothing and takes all it needs as parameters, because a coroutine
        // keeps its parameters in its own frame, while captures would die with the temporary
        // lambda at the end of this statement. The two strings are copied in; the two references
        // point to locals that outlive the frame loop.
        host->StartRoutine([](std::string url, std::string local, bool& ended, bool& failed) -> engine::Routine {
            resident::StreamingWebRequest request(url, local, static_cast<std::int32_t>(kBigSize));
            co_await request;
            request.Dispose();
            failed = request.IsError();
            // Set last, because it ends the frame loop and the failure flag must be settled by
            // then.
            ended = true;
        }(site.server->Url("/big.bin"), file, done, error));
        RunFrames(*e, kFps, [&] { return done; });
        // The routine finishes within a frame, so at 60 fps the measured time can include up to
        // about 17 ms of waiting for that frame.
        const double seconds = Now() - start;
        state.SetIterationTime(seconds);
        // The size is checked as well, so a transfer that ends short without reporting an error
        // still counts as failed.
        if (error || fs::file_size(file) != kBigSize)
            state.SkipWithError("the transfer failed");
        Record("stream.engine", seconds);
        state.counters["frames"] = static_cast<double>(e->GetTime().frameCount);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void BM_StreamToDisk_Curl(benchmark::State& state) {
    auto& site = TheSite();
    for (auto _ : state) {
        const std::string file = (site.FreshOut() / "big.bin").string();
        const double start = Now();
        // The measured time includes starting the curl process and waiting for its exit, besides
        // the transfer.
        const int status = Run({"curl", "-s", "-o", file, site.server->Url("/big.bin")});
        const double seconds = Now() - start;
        state.SetIterationTime(seconds);
        if (status != 0 || fs::file_size(file) != kBigSize)
            state.SkipWithError("curl failed");
        Record("stream.curl", seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigSize));
}

void SmallFilesThroughTheQueue(benchmark::State& state, int fps, const char* key) {
    auto& site = TheSite();
    for (auto _ : state) {
        const fs::path out = site.FreshOut();
        auto e = RealTimeEngine();
        // The group with its 1000 URLs and paths is built before the clock starts, so only the
        // queue's work is timed.
        DownloadOneFile::AssetGroup group;
        for (int i = 0; i < kSmallFiles; ++i)
            group.push_back(std::make_shared<DownloadOneFile::Asset>(site.SmallUrl(i), (out / SmallName(i)).string()));
        bool done = false, failed = false;
        const double start = Now();
        // The failure callback sets done too; otherwise the frame loop would go on to its limit
        // after a failed download.
        DownloadOneFile::Instance()->LoadGroup(
            group, [&](auto&) { done = true; }, [&](auto&) { failed = done = true; }, nullptr);
        RunFrames(*e, fps, [&] { return done; });
        const double seconds = Now() - start;
        state.SetIterationTime(seconds);
        if (failed)
            state.SkipWithError("a download failed");
        const double frames = static_cast<double>(e->GetTime().frameCount);
        Record(std::string(key) + ".seconds", seconds);
        // The mean length of a frame in this run, for example 17 s over 1020 frames is 16.7 ms.
        // PrintSummary multiplies it by the number of files to get the least time that one start
        // per frame allows.
        Record(std::string(key) + ".frameSeconds", seconds / frames);
        state.counters["frames"] = frames;
        state.counters["files/s"] = kSmallFiles / seconds;
    }
}

// The same files through plain web requests, 10 at once, starting at most startsPerFrame a frame: with one,
// the queue's rule without its items and routines; with ten, no rule at all.
class DirectFetcher : public engine::Behaviour {
public:
    fs::path out;
    int startsPerFrame = kAtOnce;
    // next is the index of the file to start next, and finished counts ended requests, failed ones
    // included. So finished never passes next, and next stops at kSmallFiles.
    int next = 0, finished = 0;
    bool failed = false;

protected:
    void Update() override {
        int starts = 0;
        for (auto& slot : slots_) {
            // A slot with a request is busy; one without is free, either never used or emptied
            // below.
            if (slot.request && slot.request->isDone()) {
                failed |= slot.request->result() != engine::WebRequestResult::Success;
                // The temporary stream is closed at the end of this statement, so writing the file
                // is part of the measured time, as it is for curl.
                std::ofstream(out / SmallName(slot.index), std::ios::binary)
                    .write(reinterpret_cast<const char*>(slot.body->data().data()),
                           static_cast<std::streamsize>(slot.body->data().size()));
                // Freeing the slot here lets the next block refill it in the same frame.
                slot.request.reset();
                ++finished;
            }
            // The order of the tests matters: starts goes up only when the slot is free and files
            // remain. With a limit of 1 the first free slot passes (0 < 1) and the second does not
            // (1 < 1); with 10 each of the ten slots can start one, so the limit never holds
            // anything back.
            if (!slot.request && next < kSmallFiles && starts++ < startsPerFrame) {
                slot.index = next++;
                // The slot keeps its own share of the buffer to read the bytes once the request is
                // done. A new buffer per file keeps one file's bytes apart from the next.
                slot.body = std::make_shared<engine::DownloadHandlerBuffer>();
                slot.request = std::make_unique<engine::WebRequest>(TheSite().SmallUrl(slot.index));
                slot.request->SetDownloadHandler(slot.body);
                slot.request->Send();
            }
        }
    }

private:
    struct Slot {
        int index = 0;
        std::unique_ptr<engine::WebRequest> request;
        std::shared_ptr<engine::DownloadHandlerBuffer> body;
    };
    Slot slots_[kAtOnce];
};

void SmallFilesDirect(benchmark::State& state, int fps, int startsPerFrame, const char* key) {
    auto& site = TheSite();
    for (auto _ : state) {
        auto e = RealTimeEngine();
        auto* fetcher = engine::SceneObject::Create("Fetcher")->AddComponent<DirectFetcher>();
        // Both fields have to be set before the first frame, as Update reads them as soon as it
        // runs.
        fetcher->out = site.FreshOut();
        fetcher->startsPerFrame = startsPerFrame;
        const double start = Now();
        // Failed requests count as finished too, so one failure does not keep the loop running; it
        // is reported after the clock stops.
        RunFrames(*e, fps, [&] { return fetcher->finished == kSmallFiles; });
        const double seconds = Now() - start;
        state.SetIterationTime(seconds);
        if (fetcher->failed)
            state.SkipWithError("a download failed");
        Record(std::string(key) + ".seconds", seconds);
        state.counters["frames"] = static_cast<double>(e->GetTime().frameCount);
        state.counters["files/s"] = kSmallFiles / seconds;
    }
}

// The key becomes "queue60.seconds" and "queue60.frameSeconds", which PrintSummary looks up by
// name. Renaming a key here alone would make its line vanish from the summary without an error.
void BM_SmallFiles_DownloadOneFile_60fps(benchmark::State& state) {
    SmallFilesThroughTheQueue(state, kFps, "queue60");
}
void BM_SmallFiles_DownloadOneFile_Fast(benchmark::State& state) {
    SmallFilesThroughTheQueue(state, 0, "queueFast");
}
void BM_SmallFiles_WebRequestNoFrameRule_60fps(benchmark::State& state) {
    SmallFilesDirect(state, kFps, kAtOnce, "direct60");
}
// Differs from the run below only in the starts per frame, so the difference between their times
// is the cost of the rule.
void BM_SmallFiles_WebRequestOnePerFrame_Fast(benchmark::State& state) {
    SmallFilesDirect(state, 0, 1, "oneFast");
}
void BM_SmallFiles_WebRequestNoFrameRule_Fast(benchmark::State& state) {
    SmallFilesDirect(state, 0, kAtOnce, "directFast");
}

void BM_SmallFiles_CurlParallel(benchmark::State& state) {
    auto& site = TheSite();
    for (auto _ : state) {
        const fs::path out = site.FreshOut();
        // Kept outside the output directory, so FreshOut does not delete it. The inner block
        // closes the stream, and so flushes the list, before curl reads it.
        const fs::path list = site.base / "curl-list.txt";
        {
            std::ofstream config(list);
            for (int i = 0; i < kSmallFiles; ++i)
                config << "url = \"" << site.SmallUrl(i) << "\"\noutput = \"" << (out / SmallName(i)).string()
                       << "\"\n";
        }
        const double start = Now();
        // One curl process fetches all the files, so its start-up is paid once and not per file.
        const int status = Run({"curl", "--parallel", "--parallel-max", std::to_string(kAtOnce), "-s",
                                "--no-progress-meter", "-K", list.string()});
        const double seconds = Now() - start;
        state.SetIterationTime(seconds);
        if (status != 0)
            state.SkipWithError("curl failed");
        Record("curl.seconds", seconds);
        state.counters["files/s"] = kSmallFiles / seconds;
    }
}

// One transfer per iteration, repeated; the summary takes medians. The 60 fps runs of 1000 files take 17 s.
#define TRANSFER_BENCH(fn, repetitions)                                                                                \
    BENCHMARK(fn)->Iterations(1)->Repetitions(repetitions)->UseManualTime()->Unit(benchmark::kMillisecond)
TRANSFER_BENCH(BM_StreamToDisk_StreamingWebRequest, 5);
TRANSFER_BENCH(BM_StreamToDisk_Curl, 5);
// One start per frame makes 1000 files take at least 1000 / 60 = 16.7 s, hence a single
// repetition; its median is that one value.
TRANSFER_BENCH(BM_SmallFiles_DownloadOneFile_60fps, 1);
TRANSFER_BENCH(BM_SmallFiles_DownloadOneFile_Fast, 5);
TRANSFER_BENCH(BM_SmallFiles_WebRequestNoFrameRule_60fps, 1);
TRANSFER_BENCH(BM_SmallFiles_WebRequestOnePerFrame_Fast, 5);
TRANSFER_BENCH(BM_SmallFiles_WebRequestNoFrameRule_Fast, 5);
TRANSFER_BENCH(BM_SmallFiles_CurlParallel, 5);

// What part of the gap between the queue and curl `part` seconds of it make up.
std::string ShareOfGap(double part, double queueSeconds, double curlSeconds) {
    // For example, a part of 0.1 s with the queue at 0.5 s and curl at 0.3 s gives "50.0% of the
    // 200 ms gap to curl".
    const double gap = queueSeconds - curlSeconds;
    // When the queue is no slower than curl there is nothing to share out, and the division below
    // would be by zero or turn the sign.
    if (gap <= 0)
        return "no gap to curl in this run";
    char text[64];
    // The part comes from separately timed runs, so noise can push it below zero or above the gap;
    // the clamp keeps the share between 0 and 100%.
    std::snprintf(text, sizeof text, "%.1f%% of the %.0f ms gap to curl", 100 * std::clamp(part / gap, 0.0, 1.0),
                  1e3 * gap);
    return text;
}

void PrintSummary() {
    auto m = bench_support::Medians();
    // A filtered run records only some keys, and m[...] on an absent key would yield 0 and spoil
    // the ratios, so each block first checks the keys it reads.
    auto has = [&](std::initializer_list<const char*> keys) {
        return std::all_of(keys.begin(), keys.end(), [&](const char* k) { return m.count(k) != 0; });
    };
    std::printf("\nSummary\n");
    if (has({"stream.engine", "stream.curl"})) {
        // The throughput ratio is the inverse of the time ratio: curl at 0.2 s and the engine at
        // 0.25 s print 0.80, so a value below 1 means the engine is slower.
        const double mib = static_cast<double>(kBigSize) / (1 << 20);
        std::printf("  256 MiB to disk: StreamingWebRequest at %d fps %.0f MiB/s, curl -s -o %.0f MiB/s; "
                    "engine/curl throughput %.2f\n",
                    kFps, mib / m["stream.engine"], mib / m["stream.curl"], m["stream.curl"] / m["stream.engine"]);
    }
    // The lines below all compare with this time, so without it there is nothing more to print.
    if (!has({"curl.seconds"}))
        return;
    const double curl = m["curl.seconds"];
    auto rate = [&](const char* key) { return kSmallFiles / m[key]; };
    std::printf("  %d files of 4 KiB, %d at once: curl --parallel %.0f files/s\n", kSmallFiles, kAtOnce,
                rate("curl.seconds"));
    if (has({"queue60.seconds", "queue60.frameSeconds", "direct60.seconds"})) {
        const double queue = m["queue60.seconds"];
        // At 16.7 ms a frame this is about 16.7 s. What it exceeds curl's time by is the part of
        // the gap put down to the frame rule.
        const double floor = kSmallFiles * m["queue60.frameSeconds"]; // a frame per start
        std::printf("  %d fps: DownloadOneFile %.0f files/s = %.3f of curl's rate; one start per frame needs at "
                    "least %.2f s: %s (WebRequests refilled at once: %.0f files/s)\n",
                    kFps, rate("queue60.seconds"), curl / queue, floor, ShareOfGap(floor - curl, queue, curl).c_str(),
                    rate("direct60.seconds"));
    }
    if (has({"queueFast.seconds", "queueFast.frameSeconds", "oneFast.seconds", "directFast.seconds"})) {
        const double queue = m["queueFast.seconds"];
        // Both runs use the same fetcher without the queue, so 0.30 s against 0.22 s would put the
        // rule at 80 ms. Noise can make this negative; the milliseconds are then printed as they
        // are, while the share shows 0.0%.
        const double rule = m["oneFast.seconds"] - m["directFast.seconds"];
        std::printf(
            "  fast mode (frames of %.1f us): DownloadOneFile %.0f files/s = %.3f of curl's rate; WebRequests "
            "started one per frame %.0f files/s, refilled at once %.0f files/s, so the rule costs %.0f ms: %s\n",
            1e6 * m["queueFast.frameSeconds"], rate("queueFast.seconds"), curl / queue, rate("oneFast.seconds"),
            rate("directFast.seconds"), 1e3 * rule, ShareOfGap(rule, queue, curl).c_str());
    }
}

} // namespace

int main(int argc, char** argv) {
    engine::Log::SetEcho(false); // two lines per queued file would measure the terminal
    // PrintSummary is handed over, not called, because the medians it reads exist only after the
    // benchmarks have recorded their times.
    return bench_support::RunWithSummary(argc, argv, PrintSummary);
}
