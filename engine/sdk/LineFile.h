#pragma once
// A file that grows by whole lines, for the records the stand-ins keep (analytics events, crash reports):
// opened on the first line, created with its directory when missing, flushed after every line so a reader
// (or `jq`) sees each record at once and a crash loses none. Any thread; lines never interleave.
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace engine {

class LineFile {
public:
    explicit LineFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    // Appends the text and a line break; false, with an error line the first time, when it couldn't.
    bool Append(std::string_view line);

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::ofstream out_;
    bool failed_ = false; // reported once
};

} // namespace engine
