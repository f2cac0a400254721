#include "runtime/transfer/SimpleDownload.h"

#include "engine/core/Log.h"
#include "engine/net/Validators.h"
#include "engine/net/WebRequest.h"
#include "runtime/transfer/SpoolingDownloader.h"

namespace resident {

SimpleDownload::SimpleDownload(const std::string& url, const std::string& partialFile, const std::string& key)
    : _request(std::make_unique<engine::WebRequest>(url)) {
    const auto resume = SpoolingDownloader::ResumeFor(partialFile, url, key);
    _body = std::make_shared<SpoolingDownloader>(partialFile, url, key, resume.from, TransferLimits::Current());
    _request->SetDownloadHandler(_body);
    _request->SetDisposeDownloadHandlerOnDispose(true);
    _request->SetRequestHeader("Accept-Encoding", "");
    if (resume.from > 0) {
        _request->SetRequestHeader("Range", "bytes=" + std::to_string(resume.from) + "-");
        _request->SetRequestHeader("If-Range", resume.ifRange);
    }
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
        // header, or any status but 200 (a 304 or 204 has no body to write), or a 206 that resumes nothing.
        const long code = _request->responseCode();
        const bool whole = code == 200 || (code == 206 && _body->resumed());
        _isError = _request->isHttpError() || _request->result() != engine::WebRequestResult::Success || !whole;
        if (_isError && _request->result() == engine::WebRequestResult::Success && !_request->isHttpError())
            engine::Log::Warning("DownloadOneFile>> " + engine::WithoutQuery(_request->url()) + ": status " +
                                 std::to_string(code));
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
    return _body && !_body->spooled() ? &_body->memory() : nullptr;
}

std::shared_ptr<SpoolingDownloader> SimpleDownload::ReleaseBody() {
    if (_request)
        _request->Dispose();
    _request.reset();
    return std::move(_body);
}

void SimpleDownload::Dispose() {
    if (_request)
        _request->Dispose();
    _request.reset();
    if (_body)
        _body->CloseFile();
    _body.reset();
}

} // namespace resident
