#include "runtime/transfer/StreamingWebRequest.h"

#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"
#include "runtime/transfer/StreamingDownloader.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace resident {
namespace {

constexpr const char* kErrorLine = "SingleStreamingWebRequest:";
constexpr std::size_t kChunkSize = 0x40000; // 262144 bytes at most per chunk

} // namespace

StreamingWebRequest::StreamingWebRequest(const std::string& webUrl, const std::string& localFile,
                                         std::int32_t totalSize) {
    namespace fs = std::filesystem;
    const fs::path file(localFile);
    if (fs::exists(fs::symlink_status(file)) && !fs::is_directory(file))
        fs::remove(file);
    _fs.Reset(std::fopen(localFile.c_str(), "wbx")); // create-new
    if (!_fs)
        throw fs::filesystem_error("couldn't create the file", file, std::error_code(errno, std::generic_category()));

    _request = std::make_unique<engine::WebRequest>(webUrl);
    _request->SetRequestHeader("Accept-Encoding", ""); // the body is stored byte for byte
    _request->SetDisposeDownloadHandlerOnDispose(true);
    _request->SetDownloadHandler(
        std::make_shared<StreamingDownloader>(kChunkSize, _fs.get(), totalSize, TransferLimits::Current()));
    _request->Send();
}

StreamingWebRequest::~StreamingWebRequest() {
    Dispose();
}

bool StreamingWebRequest::IsWaiting() {
    if (!_request)
        return false;
    if (OnProgress)
        OnProgress(Progress());
    const long code = _request->responseCode();
    if (_request->result() == engine::WebRequestResult::ProtocolError || (code >= 1 && code != 200)) {
        engine::Log::Error(kErrorLine + std::to_string(code));
        _isError = true;
        return false;
    }
    if (!_request->isDone())
        return true;
    // Done without the whole body of a 200 response: connection error, reset, stall, abort, a body shorter
    // than its length header or a refused write. The file holds only part of the body.
    if (_request->result() != engine::WebRequestResult::Success || code != 200) {
        engine::Log::Error(kErrorLine + _request->error());
        _isError = true;
    }
    return false;
}

float StreamingWebRequest::Progress() {
    auto* handler = _request ? _request->downloadHandler() : nullptr;
    return handler ? handler->GetProgress() : 0;
}

void StreamingWebRequest::Dispose() {
    _fs.Reset();
    // Cut short (a cancel disposing the transfer in flight): the file holds only part of the body.
    if (_request && !_request->isDone())
        _isError = true;
    if (_request)
        _request->Dispose();
    _request.reset();
}

} // namespace resident
