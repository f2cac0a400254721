/*
 * Guards every write of a streamed body with size and disk limits copied at construction. An
 * announced length and each arriving chunk go through the same check, Fits, and a false result
 * refuses the data. A chunk is counted only after it has passed, and GetProgress sets that count
 * against the expected length.
 */
#include "runtime/transfer/StreamingDownloader.h"

#include "engine/core/Log.h"

#include <algorithm>
#include <limits>

namespace resident {
namespace {

// The byte counters are signed 32-bit, so the constructor caps the size limit here and
// _receivedLen cannot overflow.
constexpr auto kMaxLength = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
constexpr const char* kRefusedLine = "StreamingDownloader>>> refused: ";

} // namespace

StreamingDownloader::StreamingDownloader(std::size_t chunkSize, std::FILE* fileStream, std::int32_t totalLen,
                                         const TransferLimits& limits)
    : engine::DownloadHandlerScript(chunkSize), _maxFileSize(std::min(limits.maxFileSize, kMaxLength)),
      _minFreeDisk(limits.minFreeDisk), _fileStream(fileStream), _totalLen(totalLen) {}

bool StreamingDownloader::Fits(std::uint64_t bodyBytes, std::uint64_t stillToWrite) const {
    if (bodyBytes > _maxFileSize) {
        engine::Log::Error(kRefusedLine + std::string("the body exceeds ") + std::to_string(_maxFileSize) + " bytes");
        return false;
    }
    // Without a file, or when the disk query fails, the free space is unknown and NoRoom lets the
    // data pass.
    const auto free = _fileStream ? FreeDiskSpace(fileno(_fileStream)) : std::nullopt;
    if (const auto noRoom = NoRoom(free, stillToWrite, _minFreeDisk)) {
        engine::Log::Error(kRefusedLine + *noRoom);
        return false;
    }
    return true;
}

bool StreamingDownloader::AcceptContentLength(std::uint64_t contentLength) {
    return Fits(contentLength, contentLength);
}

bool StreamingDownloader::ReceiveData(const std::uint8_t* bytes, int dataLength) {
    if (!bytes || dataLength < 1)
        return false;
    const auto n = static_cast<std::uint64_t>(dataLength);
    // The sum is taken in 64 bits so it cannot overflow before the check; only the new chunk still
    // needs disk space.
    if (!Fits(static_cast<std::uint64_t>(_receivedLen) + n, n))
        return false;
    // A failed write refuses the data, so the transfer ends as an error instead of leaving a short file.
    if (_fileStream && std::fwrite(bytes, 1, static_cast<std::size_t>(dataLength), _fileStream) !=
                           static_cast<std::size_t>(dataLength))
        return false;
    _receivedLen += dataLength;
    return true;
}

void StreamingDownloader::ReceiveContentLength(std::uint64_t contentLength) {
    _totalLen = static_cast<std::int32_t>(std::min(contentLength, kMaxLength));
}

void StreamingDownloader::CompleteContent() {
    // Progress then reads 1 even if the expected length was larger than what arrived, provided it
    // is above 0.
    _receivedLen = _totalLen;
    engine::DownloadHandlerScript::CompleteContent();
}

float StreamingDownloader::GetProgress() {
    if (_totalLen <= 0)
        return 0;
    if (_receivedLen < _totalLen)
        return static_cast<float>(_receivedLen) / static_cast<float>(_totalLen);
    return 1;
}

} // namespace resident
