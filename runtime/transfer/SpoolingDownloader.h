#pragma once
// The download handler of a queued file: the body stays in memory up to TransferLimits::inMemoryBody and is
// streamed to a partial file beyond it, so memory stays bounded whatever the file's size. A partial file
// whose answer carried validators is kept with a record of them ("<partial>.resume"), so that a transfer
// cut off part-way goes on from its last byte at the next attempt, with Range and If-Range: a 206 from that
// byte appends, a 200 (the server ignores ranges, or the file changed) starts over from byte 0.
//
//   SpoolingDownloader::Resume resume = SpoolingDownloader::ResumeFor(partial, url, key);  // Range headers
//   auto body = std::make_shared<SpoolingDownloader>(partial, url, key, resume.from, TransferLimits::Current());
//   body->onChunk = [&](const std::uint8_t* data, std::size_t n) { digest.Update(data, n); };
#include "engine/net/DownloadHandler.h"
#include "engine/net/Validators.h"
#include "runtime/transfer/TransferLimits.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace resident {

class SpoolingDownloader : public engine::DownloadHandlerScript {
public:
    // What a new transfer of url may resume: the bytes of the partial file and the condition they hold under,
    // when its record names this address and key (what the bytes are expected to be, such as their digest).
    struct Resume {
        std::uint64_t from = 0;
        std::string ifRange; // an entity tag or a date
    };
    static Resume ResumeFor(const std::string& partialFile, const std::string& url, const std::string& key);
    // Removes a partial file and its record.
    static void Discard(const std::string& partialFile);

    SpoolingDownloader(std::string partialFile, std::string url, std::string key, std::uint64_t resumeFrom,
                       const TransferLimits& limits);
    ~SpoolingDownloader() override;

    // Every body byte of this answer in order, as it arrives (not the bytes resumed from the partial file).
    std::function<void(const std::uint8_t* data, std::size_t size)> onChunk;

    bool ReceiveResponse(long responseCode, const HeaderLookup& header) override;
    bool AcceptContentLength(std::uint64_t contentLength) override;
    bool ReceiveData(const std::uint8_t* data, int dataLength) override;

    // Whether the body went to the partial file rather than memory; it stays so once the file is closed.
    bool spooled() const { return spooled_; }
    // The body, when it stayed in memory.
    const std::vector<std::uint8_t>& memory() const { return memory_; }
    // Closes the partial file; false when a write to it failed.
    bool CloseFile();
    const std::string& partialFile() const { return partialFile_; }
    // Whether the answer continues the partial file (a 206 from its last byte).
    bool resumed() const { return resumeFrom_ > 0; }

private:
    bool Fits(std::uint64_t total, std::uint64_t more) const;
    bool Spill(); // from memory to the partial file

    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::string partialFile_, url_, key_;
    std::uint64_t resumeFrom_;
    std::uint64_t inMemory_, maxFileSize_, minFreeDisk_;
    std::uint64_t received_ = 0; // of this answer
    engine::HttpValidators validators_;
    std::vector<std::uint8_t> memory_;
    std::unique_ptr<std::FILE, FileCloser> file_; // open while the body is written to the partial file
    bool spooled_ = false;
};

} // namespace resident
