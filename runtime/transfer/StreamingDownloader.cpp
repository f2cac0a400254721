#include "runtime/transfer/StreamingDownloader.h"

#include <algorithm>
#include <limits>

namespace resident {

StreamingDownloader::StreamingDownloader(std::size_t chunkSize, std::FILE* fileStream, std::int32_t totalLen)
    : engine::DownloadHandlerScript(chunkSize), _fileStream(fileStream), _totalLen(totalLen) {}

bool StreamingDownloader::ReceiveData(const std::uint8_t* bytes, int dataLength) {
    if (!bytes || dataLength < 1)
        return false;
    // A failed write refuses the data, so the transfer ends as an error instead of leaving a short file.
    if (_fileStream && std::fwrite(bytes, 1, static_cast<std::size_t>(dataLength), _fileStream) !=
                           static_cast<std::size_t>(dataLength))
        return false;
    _receivedLen += dataLength;
    return true;
}

void StreamingDownloader::ReceiveContentLength(std::uint64_t contentLength) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    _totalLen = static_cast<std::int32_t>(std::min(contentLength, kMax));
}

void StreamingDownloader::CompleteContent() {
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
