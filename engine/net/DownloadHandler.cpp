/*
 * Cuts received body bytes into pieces whose length fits ReceiveData's int, and either collects
 * them up to a limit or passes them on in small chunks. Both Deliver loops stop at the first
 * refusal; pieces accepted before it stay with the handler.
 */
#include "engine/net/DownloadHandler.h"

#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/net/WebRequest.h"

#include <algorithm>
#include <climits>

namespace engine {
namespace {

bool TooLong(std::uint64_t size, std::uint64_t maxSize) {
    if (size <= maxSize)
        return false;
    Log::Error("DownloadHandlerBuffer: a body of more than " + std::to_string(maxSize) + " bytes refused");
    return true;
}

} // namespace

bool DownloadHandler::Deliver(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::size_t piece = std::min<std::size_t>(size, INT_MAX);
        if (!ReceiveData(data, static_cast<int>(piece)))
            return false;
        data += piece;
        size -= piece;
    }
    return true;
}

// The limit is read once, here, so later changes to the engine's limits do not reach this handler.
// Without a current engine the built-in default applies.
DownloadHandlerBuffer::DownloadHandlerBuffer()
    : maxSize_(Engine::HasCurrent() ? WebRequest::Limits().maxBufferedBody : WebRequestLimits{}.maxBufferedBody) {}

DownloadHandlerBuffer::DownloadHandlerBuffer(std::uint64_t maxSize) : maxSize_(maxSize) {}

bool DownloadHandlerBuffer::AcceptContentLength(std::uint64_t contentLength) {
    return !TooLong(contentLength, maxSize_);
}

bool DownloadHandlerBuffer::ReceiveData(const std::uint8_t* data, int dataLength) {
    // Checked again for each piece, since a body can arrive without an announced length. A refused
    // piece leaves the stored bytes unchanged.
    if (TooLong(data_.size() + static_cast<std::uint64_t>(dataLength), maxSize_))
        return false;
    data_.insert(data_.end(), data, data + dataLength);
    return true;
}

void DownloadHandlerBuffer::Dispose() {
    data_.clear();
    data_.shrink_to_fit();
}

// At least 1, because a zero chunk size would keep Deliver looping without progress.
DownloadHandlerScript::DownloadHandlerScript(std::size_t chunkSize)
    : chunkSize_(std::clamp<std::size_t>(chunkSize, 1, INT_MAX)) {}

bool DownloadHandlerScript::Deliver(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::size_t piece = std::min(size, chunkSize_);
        if (!ReceiveData(data, static_cast<int>(piece)))
            return false;
        data += piece;
        size -= piece;
    }
    return true;
}

} // namespace engine
