#pragma once
// An HTTP GET of one queued file. The wait ends when the request is done or reports an HTTP error; isError is
// then set for anything but the whole body of a 200 response (or of a 206 that resumes the partial file).
// The body stays in memory up to TransferLimits::inMemoryBody and goes to the partial file beyond it
// (SpoolingDownloader), which a later download of the same address and key resumes.
#include "runtime/transfer/BaseDownloader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class WebRequest;
}

namespace resident {

class SpoolingDownloader;

class SimpleDownload : public BaseDownloader {
public:
    // Sends at once. partialFile is where a large body is written as it arrives; key names the bytes expected
    // (a partial file kept for another key is not resumed).
    SimpleDownload(const std::string& url, const std::string& partialFile, const std::string& key = {});
    ~SimpleDownload() override;

    bool IsWaiting() override;
    // The bytes received, when they stayed in memory; null once disposed or when they went to the partial file.
    const std::vector<std::uint8_t>* Data() const;
    // The body's handler (its partial file); null once disposed.
    SpoolingDownloader* Body() const { return _body.get(); }
    // Stops a running transfer and releases it.
    void Dispose() override;
    // Ends the request and hands the body's handler over as it is, its partial file still open: from then on
    // the caller alone uses it, on any thread.
    std::shared_ptr<SpoolingDownloader> ReleaseBody();

private:
    std::unique_ptr<engine::WebRequest> _request;
    std::shared_ptr<SpoolingDownloader> _body;
    bool _isLoading = true;
};

} // namespace resident
