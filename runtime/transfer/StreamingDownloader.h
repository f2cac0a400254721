#pragma once
// The download handler of a streaming transfer: writes each chunk to the open file as it arrives and counts
// bytes for progress.
#include "engine/net/DownloadHandler.h"

#include <cstdint>
#include <cstdio>

namespace resident {

class StreamingDownloader : public engine::DownloadHandlerScript {
public:
    // chunkSize bounds the size of one chunk; fileStream is not owned; totalLen is the expected body length
    // (0 when unknown).
    StreamingDownloader(std::size_t chunkSize, std::FILE* fileStream, std::int32_t totalLen);

    bool ReceiveData(const std::uint8_t* bytes, int dataLength) override;
    void ReceiveContentLength(std::uint64_t contentLength) override;
    void CompleteContent() override;
    float GetProgress() override;

    float Progress() { return GetProgress(); }
    bool IsComplete() const { return _totalLen > 0 && _receivedLen >= _totalLen; }

private:
    std::FILE* _fileStream;
    std::int32_t _totalLen;
    std::int32_t _receivedLen = 0;
};

} // namespace resident
