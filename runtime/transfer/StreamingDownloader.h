#pragma once
// The download handler of a streaming transfer: writes each chunk to the open file as it arrives and counts
// bytes for progress. It refuses, with an error line, a body (or an announced length) beyond the limits'
// maxFileSize or one that would leave less than minFreeDisk free on the file's disk.
#include "engine/net/DownloadHandler.h"
#include "runtime/transfer/TransferLimits.h"

#include <cstdint>
#include <cstdio>

namespace resident {

class StreamingDownloader : public engine::DownloadHandlerScript {
public:
    // chunkSize bounds the size of one chunk; fileStream is not owned; totalLen is the expected body length
    // (0 when unknown).
    StreamingDownloader(std::size_t chunkSize, std::FILE* fileStream, std::int32_t totalLen,
                        const TransferLimits& limits = {});

    bool AcceptContentLength(std::uint64_t contentLength) override;
    bool ReceiveData(const std::uint8_t* bytes, int dataLength) override;
    void ReceiveContentLength(std::uint64_t contentLength) override;
    void CompleteContent() override;
    float GetProgress() override;

    float Progress() { return GetProgress(); }
    bool IsComplete() const { return _totalLen > 0 && _receivedLen >= _totalLen; }

private:
    // Whether a body of this many bytes in all may be written; logs why not.
    bool Fits(std::uint64_t bodyBytes, std::uint64_t stillToWrite) const;

    std::uint64_t _maxFileSize;
    std::uint64_t _minFreeDisk;
    std::FILE* _fileStream;
    std::int32_t _totalLen;
    std::int32_t _receivedLen = 0;
};

} // namespace resident
