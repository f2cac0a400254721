#include "engine/net/DownloadHandler.h"

#include <algorithm>
#include <climits>

namespace engine {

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

bool DownloadHandlerBuffer::ReceiveData(const std::uint8_t* data, int dataLength) {
    data_.insert(data_.end(), data, data + dataLength);
    return true;
}

void DownloadHandlerBuffer::Dispose() {
    data_.clear();
    data_.shrink_to_fit();
}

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
