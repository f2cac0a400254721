/*
 * Appends lines under one mutex, opening the file when it isn't open and closing it after a
 * failure.
 */
#include "engine/sdk/LineFile.h"

#include "engine/core/Log.h"

namespace engine {

bool LineFile::Append(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (!out_.is_open()) {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        out_.open(path_, std::ios::binary | std::ios::app);
    }
    out_ << line << '\n';
    out_.flush();
    // A failed open, write or flush leaves the stream in error, so this one test covers them.
    if (out_)
        return true;
    if (!failed_)
        Log::Error("Couldn't append to " + path_.generic_string());
    failed_ = true;
    out_.close(); // try to open it again with the next line
    out_.clear();
    return false;
}

} // namespace engine
