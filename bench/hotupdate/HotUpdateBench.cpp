// The hot-update controller against the command-line tools doing the same work, in one run, over loopback
// from the in-process content server, in real time with real engine frames:
//   - no-change check: 2000 installed files, 200 MiB in all, from UpdateGame("mainapp", -1) to OnNoUpdate at
//     60 fps, against `md5sum` over the same files; the same with the digest cache on (warm, fast mode); 20 000 files
//     of 10 KiB against `md5sum` through `xargs`;
//   - whole-pack install: a sub-app as one pack of about 100 MiB (half of its files compressible), from
//     DownloadSonApp to OnComplete at 60 fps, against `curl -s -o` of the pack followed by `unzip -q`;
//   - 500 and 5000 changed files of 16 KiB, from UpdateGame to OnComplete with frames back to back (fast
//     mode), against `curl --parallel --parallel-max 10` for the same files.
// Run: build/ci/bench/hotupdate_bench   (the summary of medians with the ratios follows the benchmark table)
#include "bench/common/Measurements.h"
#include "bench/hotupdate/UpdateSite.h"
#include "engine/core/Log.h"
#include "runtime/hotupdate/DigestCache.h"
#include "runtime/hotupdate/VersionFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

namespace {

namespace fs = std::filesystem;
using hotupdate_bench::Report;
using hotupdate_bench::UpdateSite;
using resident::HotUpdateAndDownload;

constexpr int kFps = 60;
// RunJob tests its fps argument for zero: 0 takes the RunUntil branch, while any other value
// becomes the frame rate given to RunRealTime.
constexpr int kFast = 0; // frames back to back
const std::string kMainApp(HotUpdateAndDownload::MAINAPP);

constexpr int kCheckedFiles = 2000;
// The total is split by integer division: 209715200 / 2000 gives 104857 bytes a file, so the files
// hold 1200 bytes less than the 200 MiB that the throughput figures count.
constexpr std::size_t kCheckedBytes = std::size_t{200} << 20;
constexpr int kManyFiles = 20000;
constexpr std::size_t kManyFileSize = 10 << 10;
// 1 MiB files, every second one words that deflate about six times: a pack of about 100 MiB.
constexpr int kPackFiles = 172;
// With 172 files, 86 stay at about 1 MiB and 86 shrink to about a sixth, roughly 86 + 14 = 100 MiB
// in the pack.
constexpr std::size_t kPackFileSize = std::size_t{1} << 20;
const std::string kSubApp = "room9";
constexpr std::size_t kChangedSize = 16 << 10;
constexpr int kParallel = 10;

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// Publish loads the folder.
void WriteSource(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string MainAppOnly(int version) {
    return R"({"platform": "android", "channel": "production", "mainapp": {"version": )" + std::to_string(version) +
           "}}";
}

// Each site is made on first use and kept for the whole run.

// The main app's 2000 files in 20 folders, installed.
struct CheckSite : UpdateSite {
    // The index is the seed, so the files differ in content, and i % 20 puts 100 of them in each
    // folder.
    CheckSite() {
        Publish(MainAppOnly(1), [](const fs::path& source) {
            for (int i = 0; i < kCheckedFiles; ++i)
                WriteSource(source / kMainApp / "bundles" / ("set" + std::to_string(i % 20)) /
                                ("b" + std::to_string(i) + ".bndl"),
                            hotupdate_bench::MakeBytes(kCheckedBytes / kCheckedFiles, i));
        });
        // Copies version 1 and its list into the data folder, which leaves a check against version
        // 1 with nothing to fetch.
        Install(kMainApp, 1);
    }
    // The benchmarks call this before their timed part, so building the site never counts.
    // UpdateGame, the cached check and md5sum all share this one data folder, and whatever one of
    // them leaves there is seen by the next.
    static CheckSite& Get() {
        static CheckSite site;
        return site;
    }
};

// The main app's 20 000 small files in 200 folders, installed.
struct ManySite : UpdateSite {
    ManySite() {
        Publish(MainAppOnly(1), [](const fs::path& source) {
            for (int i = 0; i < kManyFiles; ++i)
                WriteSource(source / kMainApp / "bundles" / ("set" + std::to_string(i % 200)) /
                                ("b" + std::to_string(i) + ".bndl"),
                            hotupdate_bench::MakeBytes(kManyFileSize, i));
        });
        Install(kMainApp, 1);
    }
    static ManySite& Get() {
        static ManySite site;
        return site;
    }
};

// A sub-app whose bundles travel as one pack.
struct PackSite : UpdateSite {
    PackSite() {
        // Nothing is installed here: the install benchmark empties the data folder before every
        // job.
        Publish(R"({"platform": "android", "channel": "production", "mainapp": {"version": 1},
                    "subapps": [{"name": ")" +
                    kSubApp + R"(", "version": 1}]})",
                [](const fs::path& source) {
                    WriteSource(source / kMainApp / "bundles" / kMainApp, "manifest");
                    // The file named after the sub-app is listed along with the bundles, which is
                    // why the install check expects kPackFiles + 1 paths.
                    WriteSource(source / kSubApp / "bundles" / kSubApp, "manifest");
                    // Odd indexes ask MakeBytes for words and even ones for random bytes, which
                    // gives the half-and-half mix.
                    for (int i = 0; i < kPackFiles; ++i)
                        WriteSource(source / kSubApp / "bundles" / ("b" + std::to_string(i) + ".bndl"),
                                    hotupdate_bench::MakeBytes(kPackFileSize, i, i % 2 == 1));
                });
    }
    static PackSite& Get() {
        static PackSite site;
        return site;
    }
};

// The main app's files (500 or 5000, in folders of 100) in version 1, and every one of them changed in
// version 2.
struct ChangedSite : UpdateSite {
    // File i gets seed 2i + 1 in version 1 and 2i + 2 in version 2: file 0 has 1 then 2, file 1
    // has 3 then 4. No seed occurs twice, so each file changes between versions and no two files
    // are alike. The constructor installs nothing, because an update alters the data folder and
    // each iteration has to put version 1 back.
    explicit ChangedSite(int files) {
        for (int version = 1; version <= 2; ++version)
            Publish(MainAppOnly(version), [version, files](const fs::path& source) {
                for (int i = 0; i < files; ++i)
                    WriteSource(source / kMainApp / "raw" / ("set" + std::to_string(i / 100)) /
                                    ("f" + std::to_string(i) + ".bin"),
                                hotupdate_bench::MakeBytes(kChangedSize, i * 2 + version));
            });
    }
    // Keeps one site per file count, shared by the controller's benchmark and curl's. The slot is
    // filled only when empty, so if the constructor throws, the next call tries again.
    static ChangedSite& Get(int files) {
        static std::map<int, std::unique_ptr<ChangedSite>> sites;
        auto& site = sites[files];
        if (!site)
            site = std::make_unique<ChangedSite>(files);
        return *site;
    }
};

// What each benchmark measured, every repetition, for the summary.
void Record(benchmark::State& state, const std::string& key, double seconds) {
    // The benchmarks are registered with UseManualTime, so the table shows this value and not the
    // length of the loop body. Resets, installs and result checks can therefore sit inside the
    // loop without being counted, but each iteration has to set its time.
    state.SetIterationTime(seconds);
    bench_support::Record(key, seconds);
}

// A job that ran out of time still holds Report::None, so it fails this comparison just as a wrong
// report does. SkipWithError marks the run but does not leave the function, so the time is
// recorded all the same.
void RecordJob(benchmark::State& state, const std::string& key, const hotupdate_bench::JobRun& run, Report expected) {
    if (run.report != expected)
        state.SkipWithError("the controller did not report what was expected");
    Record(state, key, run.seconds);
    state.counters["frames"] = static_cast<double>(run.frames);
}

void BM_NoChangeCheck_UpdateGame(benchmark::State& state) {
    auto& site = CheckSite::Get();
    for (auto _ : state) {
        const auto run = site.RunJob(1, kFps, [](HotUpdateAndDownload& hot) { hot.UpdateGame(kMainApp, -1); });
        // The part of the key before the dot must match the md5sum benchmark's key and an entry in
        // PrintSummary, since the summary pairs results by that prefix.
        RecordJob(state, "check.ours", run, Report::NoUpdate);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCheckedBytes));
}

void BM_NoChangeCheck_CachedDigests(benchmark::State& state) {
    auto& site = CheckSite::Get();
    // RunJob builds a new engine for every job and calls this once that engine exists. The setting
    // is stored with the engine, so it has to be switched on again each time, before UpdateGame
    // starts the check.
    const auto check = [](HotUpdateAndDownload& hot) {
        engine::Engine::Current().Extension<resident::DigestCacheSetting>().enabled = true;
        hot.UpdateGame(kMainApp, -1);
    };
    // Frames back to back: at 60 fps the check's waits alone take four frames, more than the work.
    site.RunJob(1, kFast, check); // fills the cache
    for (auto _ : state)
        RecordJob(state, "cached.ours", site.RunJob(1, kFast, check), Report::NoUpdate);
    // Each repetition calls the whole function again. Removing the cache makes every one start
    // cold, fill it in the untimed job and measure the next, and leaves the shared data folder as
    // the other benchmarks expect it.
    fs::remove(site.data() / (kMainApp + ".digests"));
}

void BM_ManyFilesCheck_UpdateGame(benchmark::State& state) {
    auto& site = ManySite::Get();
    for (auto _ : state)
        RecordJob(state, "many.ours",
                  site.RunJob(1, kFps, [](HotUpdateAndDownload& hot) { hot.UpdateGame(kMainApp, -1); }),
                  Report::NoUpdate);
}

void BM_ManyFilesCheck_Md5sum(benchmark::State& state) {
    auto& site = ManySite::Get();
    // The list lies beside the scratch folder and not in it, so it goes away with the site's own
    // folder.
    const fs::path list = site.scratch().parent_path() / "md5sum-list.txt";
    {
        // The inner block closes the stream, so the list is complete on disk before xargs reads
        // it. xargs splits its input at blanks and treats quotes specially, so the paths must
        // contain neither.
        std::ofstream out(list);
        for (const auto& path : site.ListedPaths(kMainApp, 1))
            out << (site.data() / path).string() << "\n";
    }
    for (auto _ : state) {
        const double start = hotupdate_bench::Seconds();
        // xargs spreads the 20 000 paths over as many md5sum commands as the argument length limit
        // needs, so the time includes starting each of them. It exits with a nonzero status if one
        // of them fails.
        const int status = hotupdate_bench::RunCommand({"xargs", "-a", list.string(), "md5sum"});
        Record(state, "many.reference", hotupdate_bench::Seconds() - start);
        if (status != 0)
            state.SkipWithError("md5sum failed");
    }
}

void BM_NoChangeCheck_Md5sum(benchmark::State& state) {
    auto& site = CheckSite::Get();
    // All 2000 paths go to one md5sum process as separate arguments, with no shell between, so
    // they need no quoting. They are the same installed files that the controller checks.
    std::vector<std::string> command{"md5sum"};
    for (const auto& path : site.ListedPaths(kMainApp, 1))
        command.push_back((site.data() / path).string());
    for (auto _ : state) {
        const double start = hotupdate_bench::Seconds();
        const int status = hotupdate_bench::RunCommand(command);
        Record(state, "check.reference", hotupdate_bench::Seconds() - start);
        if (status != 0)
            state.SkipWithError("md5sum failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCheckedBytes));
}

void BM_PackInstall_DownloadSonApp(benchmark::State& state) {
    auto& site = PackSite::Get();
    for (auto _ : state) {
        // Without this the second iteration would find the sub-app already installed. It runs
        // before the job's clock starts.
        site.ResetData();
        const auto run = site.RunJob(1, kFps, [](HotUpdateAndDownload& hot) { hot.DownloadSonApp(kSubApp, 1); });
        RecordJob(state, "pack.ours", run, Report::Complete);
        const auto listed = site.ListedPaths(kSubApp, 1);
        // The report alone does not prove an install, so the files are checked too: 172 bundles
        // and the manifest make 173 listed paths, and each must exist in the data folder. The
        // job's time is already fixed by then.
        if (listed.size() != kPackFiles + 1 ||
            !std::all_of(listed.begin(), listed.end(), [&](auto& path) { return fs::exists(site.data() / path); }))
            state.SkipWithError("the sub-app was not installed");
    }
    // Reports the real size of the published pack, as the 100 MiB in the descriptions is only
    // approximate.
    state.counters["pack MiB"] =
        static_cast<double>(fs::file_size(site.VersionFolder(1) / (kSubApp + ".zip"))) / (1 << 20);
}

void BM_PackInstall_CurlUnzip(benchmark::State& state) {
    auto& site = PackSite::Get();
    const std::string pack = (site.scratch() / (kSubApp + ".zip")).string();
    const std::string out = (site.scratch() / "out").string();
    for (auto _ : state) {
        fs::remove_all(site.scratch());
        // Creating the inner folder also creates the scratch folder above it, where curl writes
        // the pack.
        fs::create_directories(out);
        const double start = hotupdate_bench::Seconds();
        // The && runs unzip only after curl has succeeded. The two steps follow one another, so
        // the measured time is their sum, including the start of both processes.
        const bool ok =
            hotupdate_bench::RunCommand({"curl", "-s", "-o", pack, site.FileUrl(1, kSubApp + ".zip")}) == 0 &&
            hotupdate_bench::RunCommand({"unzip", "-q", "-o", pack, "-d", out}) == 0;
        Record(state, "pack.reference", hotupdate_bench::Seconds() - start);
        if (!ok)
            state.SkipWithError("curl or unzip failed");
    }
}

// ChangedKey(500, "ours") gives "changed500.ours", which PrintSummary finds through its
// "changed500" entry.
std::string ChangedKey(int files, const char* who) {
    return "changed" + std::to_string(files) + "." + who;
}

void BM_ChangedFiles_UpdateGame(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    auto& site = ChangedSite::Get(files);
    // The list published with version 2 is the yardstick: after the update, the list in the data
    // folder must equal it.
    const auto newest = resident::ReadInstalledList((site.VersionFolder(2) / (kMainApp + ".txt")).string());
    for (auto _ : state) {
        // Each job must start from a clean version 1. Data left by the job before would already be
        // at version 2, and there would be nothing to download.
        site.ResetData();
        site.Install(kMainApp, 1);
        const auto run = site.RunJob(2, kFast, [](HotUpdateAndDownload& hot) { hot.UpdateGame(kMainApp, -1); });
        RecordJob(state, ChangedKey(files, "ours"), run, Report::Complete);
        if (resident::ReadInstalledList((site.data() / (kMainApp + ".txt")).string()) != newest)
            state.SkipWithError("version 2 was not installed");
    }
    // This counter kind multiplies by the iterations and divides by the recorded time: 500 files
    // in 0.25 s show as 2000 files/s.
    state.counters["files/s"] = benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ChangedFiles_CurlParallel(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    auto& site = ChangedSite::Get(files);
    const fs::path list = site.scratch().parent_path() / "curl-list.txt";
    const auto paths = site.ListedPaths(kMainApp, 2);
    {
        std::ofstream config(list);
        // Each file takes a url line followed by its output line, and curl pairs them in that
        // order.
        for (const auto& path : paths)
            config << "url = \"" << site.FileUrl(2, path) << "\"\noutput = \"" << (site.scratch() / path).string()
                   << "\"\n";
    }
    for (auto _ : state) {
        fs::remove_all(site.scratch());
        // curl does not create missing folders for its output files unless told to, so they are
        // made again after each wipe, before the clock starts.
        for (const auto& path : paths)
            fs::create_directories((site.scratch() / path).parent_path());
        const double start = hotupdate_bench::Seconds();
        const int status =
            hotupdate_bench::RunCommand({"curl", "--parallel", "--parallel-max", std::to_string(kParallel), "-s",
                                         "--no-progress-meter", "-K", list.string()});
        Record(state, ChangedKey(files, "reference"), hotupdate_bench::Seconds() - start);
        if (status != 0)
            state.SkipWithError("curl failed");
    }
    state.counters["files/s"] = benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate);
}

// One job per iteration, repeated; the summary takes medians.
#define UPDATE_BENCH(fn, repetitions)                                                                                  \
    BENCHMARK(fn)->Iterations(1)->Repetitions(repetitions)->UseManualTime()->Unit(benchmark::kMillisecond)
// Iterations(1) fixes the count, so the library makes no trial runs to choose one. Such runs would
// call Record as well and end up in the medians. Five repetitions thus give five values a key, and
// the median is the third after sorting.
UPDATE_BENCH(BM_NoChangeCheck_UpdateGame, 5);
UPDATE_BENCH(BM_NoChangeCheck_Md5sum, 5);
UPDATE_BENCH(BM_NoChangeCheck_CachedDigests, 5);
UPDATE_BENCH(BM_ManyFilesCheck_UpdateGame, 5);
UPDATE_BENCH(BM_ManyFilesCheck_Md5sum, 5);
UPDATE_BENCH(BM_PackInstall_DownloadSonApp, 3);
UPDATE_BENCH(BM_PackInstall_CurlUnzip, 3);
// The macro ends in an open call chain, so Arg can be added to it. Each Arg registers a separate
// run with its own keys.
UPDATE_BENCH(BM_ChangedFiles_UpdateGame, 5)->Arg(500)->Arg(5000);
UPDATE_BENCH(BM_ChangedFiles_CurlParallel, 5)->Arg(500)->Arg(5000);

void PrintSummary() {
    auto median = bench_support::Medians();
    struct Pair {
        const char* key;
        const char* what;
        const char* reference;
    };
    const Pair pairs[] = {
        {"check", "no-change check, 2000 files of 200 MiB: UpdateGame to OnNoUpdate at 60 fps", "md5sum"},
        {"many", "no-change check, 20 000 files of 10 KiB: UpdateGame to OnNoUpdate at 60 fps", "xargs md5sum"},
        {"pack", "whole-pack install of 100 MiB: DownloadSonApp to OnComplete at 60 fps", "curl -s -o + unzip -q"},
        {"changed500", "500 changed files of 16 KiB: UpdateGame to OnComplete in fast mode",
         "curl --parallel --parallel-max 10"},
        {"changed5000", "5000 changed files of 16 KiB: UpdateGame to OnComplete in fast mode",
         "curl --parallel --parallel-max 10"},
    };
    std::printf("\nSummary (medians; ratio = our time / the reference's time)\n");
    for (const auto& pair : pairs) {
        const std::string ours = std::string(pair.key) + ".ours", reference = std::string(pair.key) + ".reference";
        // A benchmark left out by a command-line filter has no median. Looking it up with [] would
        // insert a 0 and print a meaningless ratio, so both keys are tested with count first.
        if (!median.count(ours) || !median.count(reference))
            continue;
        // Times are recorded in seconds, hence the 1e3. A ratio below 1 means the controller was
        // faster.
        std::printf("  %s %.0f ms, %s %.0f ms: ratio %.2f\n", pair.what, 1e3 * median[ours], pair.reference,
                    1e3 * median[reference], median[ours] / median[reference]);
    }
    // The cached check has no reference of its own and is set against the plain check's md5sum
    // time, so it can't go through the table of pairs.
    if (median.count("cached.ours") && median.count("check.reference"))
        std::printf(
            "  the same 2000 files with the digest cache on, in fast mode: %.1f ms, md5sum %.0f ms: ratio %.3f\n",
            1e3 * median["cached.ours"], 1e3 * median["check.reference"],
            median["cached.ours"] / median["check.reference"]);
}

} // namespace

// The sites are function-local statics, so their servers stop and their folders are deleted after
// main returns, once the summary is printed.
int main(int argc, char** argv) {
    engine::Log::SetEcho(false); // lines per file would measure the terminal
    return bench_support::RunWithSummary(argc, argv, PrintSummary);
}
