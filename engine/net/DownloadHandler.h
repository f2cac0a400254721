#pragma once
// Download handlers receive a web request's response body on the main thread, in this order: the length
// header (when the response has one), the body in chunks, and CompleteContent once the body has arrived
// whole. A transfer that fails or is aborted gets no completion call.
//
//   auto buffer = std::make_shared<engine::DownloadHandlerBuffer>();
//   request.SetDownloadHandler(buffer);
//   ...once request.isDone(): buffer->data()
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class DownloadHandler {
public:
    DownloadHandler() = default;
    DownloadHandler(const DownloadHandler&) = delete;
    DownloadHandler& operator=(const DownloadHandler&) = delete;
    virtual ~DownloadHandler() = default;

    using HeaderLookup = std::function<std::string(std::string_view name)>;
    // The final response's status and headers (a lookup by name, "" when absent), before its length and body.
    // Answers false to refuse the response, which ends the transfer as a data processing error.
    virtual bool ReceiveResponse(long responseCode, const HeaderLookup& header) {
        (void)responseCode;
        (void)header;
        return true;
    }
    // Answers false to refuse a body of the announced length before any of it arrives, which ends the transfer
    // as a data processing error. Called just before ReceiveContentLength.
    virtual bool AcceptContentLength(std::uint64_t contentLength) {
        (void)contentLength;
        return true;
    }
    virtual void ReceiveContentLength(std::uint64_t contentLength) { (void)contentLength; }
    // Answers false to refuse the data, which ends the transfer as a data processing error.
    virtual bool ReceiveData(const std::uint8_t* data, int dataLength) = 0;
    virtual void CompleteContent() {}
    virtual float GetProgress() { return 0; }
    // Releases what the handler holds; the request calls it when it disposes its handler.
    virtual void Dispose() {}

    // Hands received body bytes to ReceiveData in the pieces this handler takes. Called by the request.
    virtual bool Deliver(const std::uint8_t* data, std::size_t size);
};

// Keeps the whole body in memory, up to a bound (so an endless body cannot use up the memory): a longer body,
// or a longer announced length, is refused with an error line.
class DownloadHandlerBuffer final : public DownloadHandler {
public:
    // Bounded by the running engine's WebRequest::Limits().maxBufferedBody.
    DownloadHandlerBuffer();
    explicit DownloadHandlerBuffer(std::uint64_t maxSize);

    bool AcceptContentLength(std::uint64_t contentLength) override;
    bool ReceiveData(const std::uint8_t* data, int dataLength) override;
    void Dispose() override;

    const std::vector<std::uint8_t>& data() const { return data_; }
    std::string text() const { return {data_.begin(), data_.end()}; }

private:
    std::uint64_t maxSize_;
    std::vector<std::uint8_t> data_;
};

// A handler for code of its own: ReceiveData gets the body in chunks of at most chunkSize bytes, straight
// from the request's receive buffer (valid during the call only).
class DownloadHandlerScript : public DownloadHandler {
public:
    explicit DownloadHandlerScript(std::size_t chunkSize);

    bool Deliver(const std::uint8_t* data, std::size_t size) override;

private:
    std::size_t chunkSize_;
};

} // namespace engine
