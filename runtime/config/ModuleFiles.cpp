/*
 * Keeps one decimal number, the highest module release loaded, in a small text file under the
 * persistent data path. Recording replaces the file atomically with the number and a newline;
 * reading strips trailing line ends and accepts the rest only when all of it is a number.
 */
#include "runtime/config/ModuleFiles.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/io/Files.h"

#include <charconv>

namespace resident {
namespace {

std::string ReleasePath() {
    return engine::Application::Current().persistentDataPath() + "/" + ModuleFiles::kReleaseFile;
}

} // namespace

std::uint32_t ModuleFiles::HighestLoadedRelease() {
    std::string error;
    const auto text = engine::ReadFile(ReleasePath(), &error);
    if (!text)
        return 0; // nothing loaded with a release signature yet
    std::uint32_t release = 0;
    const char* end = text->data() + text->size();
    while (end != text->data() && (end[-1] == '\n' || end[-1] == '\r'))
        --end;
    const auto [stop, ec] = std::from_chars(text->data(), end, release);
    // from_chars stops at the first non-digit, so "12a" parses as 12 with stop short of end. That,
    // a number beyond 32 bits and an empty file all read as 0.
    if (ec != std::errc() || stop != end || end == text->data()) {
        engine::Log::Error("LoadDll>>> " + ReleasePath() + " holds no release number: reset to 0");
        return 0;
    }
    return release;
}

bool ModuleFiles::RecordLoadedRelease(std::uint32_t release, std::string* error) {
    std::string reason;
    if (engine::WriteFileAtomic(ReleasePath(), std::to_string(release) + "\n", &reason))
        return true;
    if (error)
        *error = "cannot record the module's release in " + ReleasePath() + ": " + reason;
    return false;
}

} // namespace resident
