/*
 * Looks for a program by building a candidate path for each PATH entry, then the caller's extra
 * places, and taking the first that access reports executable.
 */
#include "tests/e2e/Programs.h"

#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace e2e {

std::optional<fs::path> FindProgram(const std::string& name, const std::vector<fs::path>& elsewhere) {
    std::vector<fs::path> candidates;
    if (const char* path = std::getenv("PATH")) {
        std::string all = path;
        // With <= the piece after a final colon counts too; an empty piece gives the bare name,
        // looked up in the current directory.
        for (std::size_t start = 0, end; start <= all.size(); start = end + 1) {
            end = all.find(':', start);
            if (end == std::string::npos)
                end = all.size();
            candidates.emplace_back(fs::path(all.substr(start, end - start)) / name);
        }
    }
    candidates.insert(candidates.end(), elsewhere.begin(), elsewhere.end());
    for (const auto& candidate : candidates)
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return std::nullopt;
}

} // namespace e2e
