#include "runtime/transfer/SimpleDownload.h"

#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"

namespace resident {

SimpleDownload::SimpleDownload(const std::string& url) : _request(std::make_unique<engine::WebRequest>(url)) {
    _request->SetDownloadHandler(std::make_shared<engine::DownloadHandlerBuffer>());
    _request->SetDisposeDownloadHandlerOnDispose(true);
    _request->SetRequestHeader("Accept-Encoding", "");
    _request->Send();
}

SimpleDownload::~SimpleDownload() {
    SimpleDownload::Dispose();
}

bool SimpleDownload::IsWaiting() {
    if (!_request) {
        _isLoading = false;
        return false;
    }
    if (_request->isDone()) {
        // Not only HTTP errors: a connection error, reset, stall or abort, a body shorter than its length
        // header, or any status but 200 (a 304 or 204 has no body to write) fails the download.
        _isError = _request->isHttpError() || _request->result() != engine::WebRequestResult::Success ||
                   _request->responseCode() != 200;
        _isLoading = false;
        return false;
    }
    if (_request->isHttpError()) {
        _isError = true;
        _isLoading = false;
        return false;
    }
    return _isLoading;
}

const std::vector<std::uint8_t>* SimpleDownload::Data() const {
    auto* buffer = _request ? static_cast<engine::DownloadHandlerBuffer*>(_request->downloadHandler()) : nullptr;
    return buffer ? &buffer->data() : nullptr;
}

void SimpleDownload::Dispose() {
    if (_request)
        _request->Dispose();
    _request.reset();
}

} // namespace resident
