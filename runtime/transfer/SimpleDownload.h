#pragma once
// An HTTP GET into a memory buffer. The wait ends when the request is done or reports an HTTP error;
// isError is then set for anything but the whole body of a 200 response.
#include "runtime/transfer/BaseDownloader.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class WebRequest;
}

namespace resident {

class SimpleDownload : public BaseDownloader {
public:
    // Sends at once.
    explicit SimpleDownload(const std::string& url);
    ~SimpleDownload() override;

    bool IsWaiting() override;
    // The bytes received so far; null once disposed.
    const std::vector<std::uint8_t>* Data() const;
    // Stops a running transfer and releases it.
    void Dispose() override;

private:
    std::unique_ptr<engine::WebRequest> _request;
    bool _isLoading = true;
};

} // namespace resident
