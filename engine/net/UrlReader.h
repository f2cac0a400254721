#pragma once
// Reads a whole resource named by a plain file path, a file:// URL or an http(s):// URL. It is a wait
// object: a routine may co_await it. Files are read on a worker thread, web addresses through a WebRequest.
//
//   engine::UrlReader reader(engine::Application::Current().streamingAssetsPath() + "/config.json");
//   co_await reader;
//   if (reader.error().empty()) Parse(reader.text());
#include "engine/core/Routine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class DownloadHandlerBuffer;
class WebRequest;

class UrlReader : public YieldInstruction {
public:
    // Starts reading at once, on the running engine.
    explicit UrlReader(std::string url);
    ~UrlReader() override;
    UrlReader(const UrlReader&) = delete;
    UrlReader& operator=(const UrlReader&) = delete;

    bool IsWaiting() override { return !isDone(); }
    bool isDone() const;
    const std::string& url() const { return url_; }
    // "" while reading and after success; otherwise why the read failed.
    const std::string& error() const;
    // What was read; empty until done.
    const std::vector<std::uint8_t>& bytes() const;
    std::string text() const;

private:
    struct FileRead;
    std::string url_;
    std::shared_ptr<FileRead> file_;
    std::unique_ptr<WebRequest> request_;
    std::shared_ptr<DownloadHandlerBuffer> body_;
};

} // namespace engine
