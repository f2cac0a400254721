#pragma once
// An HTTP GET whose body is streamed straight into a local file, for packs too large to hold in memory.
//
//   auto request = std::make_unique<StreamingWebRequest>(url, temp, expectedSize);
//   request->OnProgress = [](float p) { ... };
//   co_await *request;
//   request->Dispose();
//   if (!request->IsError()) MoveIntoPlace(temp);
//
// IsError is set by a response other than 200 and by any transfer that does not end with the whole body:
// a connection error, reset or stall, an abort, a body shorter than its length header, a failed write, a
// Dispose before the transfer was done.
#include "engine/io/UniqueFd.h"
#include "runtime/transfer/BaseWebRequest.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace engine {
class WebRequest;
}

namespace resident {

class StreamingWebRequest : public BaseWebRequest {
public:
    // Starts the transfer at once, after deleting any file at localFile. A failure to delete or create the
    // file is raised as std::filesystem::filesystem_error.
    StreamingWebRequest(const std::string& webUrl, const std::string& localFile, std::int32_t totalSize);
    ~StreamingWebRequest() override;

    bool IsWaiting() override;
    float Progress() override;
    // Closes the file, then stops the transfer and releases it (an error when it was not done yet). Safe to
    // call more than once.
    void Dispose() override;

private:
    engine::UniqueFile _fs; // a failure to close is of no further use
    std::unique_ptr<engine::WebRequest> _request;
};

} // namespace resident
