#include "runtime/transfer/SpoolingDownloader.h"

#include "engine/core/Log.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace resident {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunkSize = 0x40000;
constexpr const char* kQueueRefusedLine = "DownloadOneFile>> refused: ";

std::string RecordOf(const std::string& partialFile) {
    return partialFile + ".resume";
}

// The first byte of a "bytes F-L/N" Content-Range.
std::optional<std::uint64_t> RangeStart(const std::string& contentRange) {
    constexpr std::string_view kUnit = "bytes ";
    if (!contentRange.starts_with(kUnit))
        return std::nullopt;
    std::uint64_t first = 0;
    const char* begin = contentRange.data() + kUnit.size();
    const auto [end, ec] = std::from_chars(begin, contentRange.data() + contentRange.size(), first);
    if (ec != std::errc() || end == begin || *end != '-')
        return std::nullopt;
    return first;
}

} // namespace

SpoolingDownloader::Resume SpoolingDownloader::ResumeFor(const std::string& partialFile, const std::string& url,
                                                         const std::string& key) {
    std::error_code ec;
    const auto size = fs::file_size(partialFile, ec);
    const auto record = engine::ReadValidators(RecordOf(partialFile));
    if (ec || size == 0 || !record || record->resource != engine::WithoutQuery(url) || record->copyTag != key) {
        Discard(partialFile); // of another file, or of nothing that can be resumed
        return {};
    }
    // If-Range takes a strong entity tag, or a date.
    const std::string& etag = record->validators.etag;
    std::string condition = !etag.empty() && !etag.starts_with("W/") ? etag : record->validators.lastModified;
    if (condition.empty()) {
        Discard(partialFile);
        return {};
    }
    return {size, std::move(condition)};
}

void SpoolingDownloader::Discard(const std::string& partialFile) {
    std::error_code ec;
    fs::remove(partialFile, ec);
    fs::remove(RecordOf(partialFile), ec);
}

SpoolingDownloader::SpoolingDownloader(std::string partialFile, std::string url, std::string key,
                                       std::uint64_t resumeFrom, const TransferLimits& limits)
    : engine::DownloadHandlerScript(kChunkSize), partialFile_(std::move(partialFile)), url_(std::move(url)),
      key_(std::move(key)), resumeFrom_(resumeFrom), inMemory_(limits.inMemoryBody), maxFileSize_(limits.maxFileSize),
      minFreeDisk_(limits.minFreeDisk) {}

SpoolingDownloader::~SpoolingDownloader() = default;

bool SpoolingDownloader::ReceiveResponse(long responseCode, const HeaderLookup& header) {
    validators_ = {header("ETag"), header("Last-Modified")};
    if (resumeFrom_ == 0)
        return true;
    if (responseCode == 206 && RangeStart(header("Content-Range")) == resumeFrom_) {
        file_.reset(std::fopen(partialFile_.c_str(), "ab"));
        spooled_ = static_cast<bool>(file_);
        if (!spooled_)
            engine::Log::Error(std::string(kQueueRefusedLine) + "cannot open " + partialFile_);
        return spooled_;
    }
    // Anything else starts over: the server ignored the range, or the file changed since.
    Discard(partialFile_);
    resumeFrom_ = 0;
    return true;
}

bool SpoolingDownloader::Fits(std::uint64_t total, std::uint64_t more) const {
    if (total > maxFileSize_) {
        engine::Log::Error(std::string(kQueueRefusedLine) + "the body exceeds " + std::to_string(maxFileSize_) +
                           " bytes");
        return false;
    }
    const fs::path folder = fs::path(partialFile_).parent_path();
    if (const auto noRoom = NoRoom(FreeDiskSpace(folder.empty() ? "." : folder.string()), more, minFreeDisk_)) {
        engine::Log::Error(std::string(kQueueRefusedLine) + *noRoom);
        return false;
    }
    return true;
}

bool SpoolingDownloader::AcceptContentLength(std::uint64_t contentLength) {
    if (!Fits(resumeFrom_ + contentLength, contentLength))
        return false;
    return resumeFrom_ + contentLength <= inMemory_ || file_ || Spill();
}

bool SpoolingDownloader::Spill() {
    std::error_code ec;
    fs::create_directories(fs::path(partialFile_).parent_path(), ec);
    file_.reset(std::fopen(partialFile_.c_str(), "wb"));
    if (!file_) {
        engine::Log::Error(std::string(kQueueRefusedLine) + "cannot create " + partialFile_);
        return false;
    }
    spooled_ = true;
    // Without validators a cut transfer cannot be resumed safely: no record, and the next attempt starts over.
    if (!validators_.empty())
        engine::WriteValidators(RecordOf(partialFile_), {engine::WithoutQuery(url_), key_, validators_});
    const bool written =
        memory_.empty() || std::fwrite(memory_.data(), 1, memory_.size(), file_.get()) == memory_.size();
    memory_ = {};
    return written;
}

bool SpoolingDownloader::ReceiveData(const std::uint8_t* data, int dataLength) {
    if (!data || dataLength < 1)
        return false;
    const auto n = static_cast<std::size_t>(dataLength);
    if (!Fits(resumeFrom_ + received_ + n, n))
        return false;
    received_ += n;
    if (onChunk)
        onChunk(data, n);
    if (!file_) {
        memory_.insert(memory_.end(), data, data + n);
        return memory_.size() <= inMemory_ || Spill();
    }
    return std::fwrite(data, 1, n, file_.get()) == n; // a failed write ends the transfer as an error
}

bool SpoolingDownloader::CloseFile() {
    if (!file_)
        return true;
    const bool flushed = std::fflush(file_.get()) == 0;
    return std::fclose(file_.release()) == 0 && flushed;
}

} // namespace resident
