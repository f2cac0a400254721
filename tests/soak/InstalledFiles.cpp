#include "tests/soak/InstalledFiles.h"

#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"

namespace soak {

std::vector<std::string> FilesDifferingFromVersionFile(const std::filesystem::path& dataDir, const std::string& app) {
    std::vector<std::string> differing;
    const auto installed = resident::ReadInstalledList((dataDir / (app + ".txt")).string());
    for (const auto& [path, digest] : installed) {
        const auto file = dataDir / path;
        if (!std::filesystem::is_regular_file(file)) {
            differing.push_back(path + ": missing");
            continue;
        }
        const std::string found = resident::Util::md5file(file.string());
        if (found != digest)
            differing.push_back(path + ": " + found + " instead of " + digest);
    }
    return differing;
}

} // namespace soak
