// A version file from the content server, and the installed copy read back from persistent data.
#include "fuzz/FuzzSupport.h"
#include "runtime/hotupdate/VersionFile.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace resident;
namespace fs = std::filesystem;

namespace {

// Purely textual, with no look at the disk: "/s/data/../x" becomes "/s/x", which seen from
// "/s/data" is "../x" and is refused. An empty result means that no relative path exists and is
// refused too.
bool Below(const fs::path& folder, const std::string& path) {
    const auto relative = fs::path(path).lexically_normal().lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = fuzz_support::Scratch() / "version_file";
    const fs::path dataDir = root / "data";
    // Being static, this runs for the first input only; later inputs reuse the folders.
    static const bool made = fs::create_directories(dataDir);
    (void)made;
    const auto text = fuzz_support::Text(data, size);

    const std::string installedFile = (root / "mainapp.txt").string();
    std::ofstream(installedFile, std::ios::binary | std::ios::trunc).write(text.data(), std::streamsize(text.size()));
    // The temporary stream is closed at the end of its statement, so the file is complete here.
    // Reading it before the parse puts inputs that ParseVersionFile refuses through this reader
    // too.
    const InstalledList installed = ReadInstalledList(installedFile);

    std::string error;
    auto server = ParseVersionFile(std::string(text), &error);
    if (!server) {
        fuzz_support::Check(!error.empty(), "a refused version file says why");
        return 0;
    }
    auto again = ParseVersionFile(server->Text());
    // The counts must match before the loop below, which uses one index for both lists.
    fuzz_support::Check(again && again->files.size() == server->files.size(), "the installed copy reads back");
    for (std::size_t i = 0; i < server->files.size(); ++i)
        fuzz_support::Check(again->files[i].path == server->files[i].path &&
                                again->files[i].digest == server->files[i].digest,
                            "the installed copy lists the same files");

    const UpdatePlan plan = PlanUpdate(*server, installed, {dataDir.string(), "mainapp"});
    // The installed list came from the same bytes, so being listed there must not pass for being
    // on disk.
    fuzz_support::Check(plan.fetch.size() == server->files.size(), "with no files on disk every file is fetched");
    for (const auto index : plan.finished)
        fuzz_support::Check(Below(dataDir, dataDir.string() + "/" + std::string(server->files[index].Local())),
                            "every file lands below the data directory");
    return 0;
}
