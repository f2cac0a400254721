// Peak memory of the update check for a version file of a million lines (about 62 MB, under the 64 MiB body
// cap): the body as the request holds it, parsed, the installed list read from a copy of it, and the plan made
// against a data directory where no listed file is, so every line is to be fetched (the largest plan). The
// figure is the process's peak resident size during the check less its size before, against the file's size.
//
// Run: build/ci/bench/version_file_memory [lines]
#include "engine/io/Files.h"
#include "runtime/hotupdate/VersionFile.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Resident bytes now (from /proc/self/statm).
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

long PeakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

} // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1'000'000;
    const fs::path dir = fs::temp_directory_path() / ("version-file-memory-" + std::to_string(::getpid()));
    fs::create_directories(dir / "data");
    const fs::path versionFile = dir / "data" / "mainapp.txt";
    {
        // Paths as content has them: a folder, a sub-folder, a name; written as a stream, not held.
        std::ofstream out(versionFile, std::ios::binary);
        char digest[33];
        for (long i = 0; i < lines; ++i) {
            std::snprintf(digest, sizeof digest, "%032lx", static_cast<unsigned long>(i) * 2654435761UL);
            out << "mainapp/set" << (i % 500) << "/bundle_" << i << ".bndl|" << digest << "\n";
        }
    }
    const auto size = static_cast<double>(fs::file_size(versionFile));

    const long before = ResidentBytes();
    std::size_t fetched = 0;
    {
        std::string body = engine::ReadFile(versionFile).value_or(""); // as the request holds it
        std::string error;
        const auto server = resident::ParseVersionFile(std::move(body), &error);
        if (!server) {
            std::fprintf(stderr, "version_file_memory: %s\n", error.c_str());
            return 1;
        }
        // The installed list of the same lines; the files themselves are not on disk.
        const auto installed = resident::ReadInstalledList(versionFile.string());
        const auto plan = resident::PlanUpdate(*server, installed, {(dir / "data").string(), "mainapp"});
        fetched = plan.fetch.size();
    }
    const long peak = PeakBytes() - before;
    fs::remove_all(dir);
    std::printf("version file of %ld lines, %.1f MB: the check's peak %.1f MB, %.2f times the file's size; %zu files "
                "to fetch\n",
                lines, size / 1e6, static_cast<double>(peak) / 1e6, static_cast<double>(peak) / size, fetched);
    return 0;
}
