// Peak memory of updating the main app to one large changed file, for several file sizes: the file fetched from
// nginx (docs/nginx/content.conf; another process, so that none of the server's memory is counted), streamed to
// its partial file, checked against its digest and installed. The figure is the process's peak resident size
// during the update less its resident size before it (the peak is reset first, through /proc/self/clear_refs);
// it should stay the same whatever the file's size.
// Run: build/ci/bench/large_file_memory [MiB...]   (default 64 256 1024; needs nginx and about 3 times the
// largest size of temporary disk space)
#include "bench/hotupdate/UpdateSite.h"
#include "engine/core/Log.h"
#include "tests/e2e/Nginx.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using hotupdate_bench::Report;

const std::string kMainApp(resident::HotUpdateAndDownload::MAINAPP);

// A field of /proc/self/status in bytes (VmRSS, VmHWM); 0 when absent.
long StatusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":"))
            return std::atol(line.c_str() + field.size() + 1) * 1024L;
    return 0;
}

// Resets the peak resident size to the current one; false when the kernel does not allow it.
bool ResetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The file written a mebibyte at a time, so that making it costs no memory.
void WriteLargeFile(const fs::path& file, std::size_t mebibytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < mebibytes; ++i)
        out << hotupdate_bench::MakeBytes(std::size_t{1} << 20, i);
}

struct Measured {
    Report report = Report::None;
    double seconds = 0;
    long before = 0, peak = 0;
};

Measured UpdateToLargeFile(std::size_t mebibytes) {
    hotupdate_bench::UpdateSite site;
    site.Publish(
        R"({"platform": "android", "channel": "production", "mainapp": {"version": 12}})",
        [&](const fs::path& source) { WriteLargeFile(source / "mainapp" / "bundles" / "large.bndl", mebibytes); });
    e2e::Nginx nginx(site.root(), "include " + std::string(RESIDENT_NGINX_CONF) + ";\n");
    site.ServeFrom(nginx.address() + "/");
    Measured m;
    m.before = StatusBytes("VmRSS");
    ResetPeak();
    const auto run = site.RunJob(12, 0, [](auto& hot) { hot.UpdateGame(kMainApp, -1); });
    m.peak = StatusBytes("VmHWM");
    m.report = run.report;
    m.seconds = run.seconds;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (!e2e::Nginx::Program()) {
        std::fprintf(stderr, "large_file_memory needs nginx\n");
        return 1;
    }
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::atol(argv[i])));
    if (sizes.empty())
        sizes = {64, 256, 1024};
    if (!ResetPeak()) {
        std::fprintf(stderr, "large_file_memory: the peak resident size cannot be reset here\n");
        return 1;
    }
    engine::Log::SetEcho(false);
    std::printf("update of the main app to one changed file, peak resident size above the size before:\n");
    for (const auto mebibytes : sizes) {
        const auto m = UpdateToLargeFile(mebibytes);
        if (m.report != Report::Complete) {
            std::fprintf(stderr, "large_file_memory: the update to a file of %zu MiB did not complete\n", mebibytes);
            return 1;
        }
        std::printf("  %5zu MiB file: %6.1f MiB peak above %6.1f MiB before, in %.1f s\n", mebibytes,
                    static_cast<double>(m.peak - m.before) / (1 << 20), static_cast<double>(m.before) / (1 << 20),
                    m.seconds);
    }
    return 0;
}
