// Util::md5file against `openssl dgst -md5` on one 256 MiB file, made in a temporary folder for the run and
// removed after it. Both read a warm page cache; compare the two real times.
#include "runtime/platform/Util.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFileSize = std::size_t{256} << 20;

// The benchmark file, shared by both cases.
struct BenchFile {
    fs::path dir = fs::temp_directory_path() / ("resident-md5-bench-" + std::to_string(::getpid()));
    fs::path file = dir / "data.bin";
    std::string digest; // what both must answer

    BenchFile() {
        fs::create_directories(dir);
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> chunk((1 << 20) / sizeof(std::uint64_t));
        for (std::size_t written = 0; written < kFileSize; written += chunk.size() * sizeof(std::uint64_t)) {
            for (auto& word : chunk)
                word = random();
            out.write(reinterpret_cast<const char*>(chunk.data()),
                      static_cast<std::streamsize>(chunk.size() * sizeof(std::uint64_t)));
        }
    }
    ~BenchFile() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

BenchFile* g_file = nullptr;

void UtilMd5file(benchmark::State& state) {
    for (auto _ : state) {
        std::string digest = resident::Util::md5file(g_file->file.string());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void OpensslCommand(benchmark::State& state) {
    // The path is our own temporary file; quoted all the same.
    const std::string command = "openssl dgst -md5 -r '" + g_file->file.string() + "'";
    for (auto _ : state) {
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("cannot run openssl");
            return;
        }
        char line[256] = {};
        bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        int status = ::pclose(pipe);
        if (!read || status != 0) {
            state.SkipWithError("openssl failed");
            return;
        }
        if (std::string(line).substr(0, 32) != g_file->digest) {
            state.SkipWithError("digests differ");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(UtilMd5file)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(OpensslCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchFile file;
    g_file = &file;
    file.digest = resident::Util::md5file(file.file.string()); // also warms the page cache for both
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
