/*
 * Chooses at construction how a resource is fetched and answers later questions from that choice.
 * An http or https address becomes a WebRequest filling a buffer that the reader holds; a file
 * path becomes a FileRead run by an engine worker, and an unknown scheme a FileRead that has
 * already failed. Afterwards a null request_ marks the file case. The worker writes the bytes or
 * the error first and sets done last, so the accessors look at them only once done is seen.
 */
#include "engine/net/UrlReader.h"

#include "engine/core/Engine.h"
#include "engine/net/DownloadHandler.h"
#include "engine/net/WebRequest.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace engine {
namespace {

// The accessors return references, so a read in progress needs empty objects that outlive the
// call.
const std::string kNone;
const std::vector<std::uint8_t> kNothing;

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path of a file:// URL: "file:///a/b%20c" is "/a/b c"; "file://localhost/a" is "/a".
std::string FileUrlPath(std::string_view rest) {
    // Drops the nine characters of the host name and keeps the slash that starts the path.
    if (StartsWithNoCase(rest, "localhost/"))
        rest.remove_prefix(9);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A percent sign without two hex digits after it is copied as it stands. For "%20" the
        // digits give 2 * 16 + 0 = 32, a space.
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

} // namespace

// Shared by the reader and the worker's job, so the reader may be destroyed while the file is
// still being read.
struct UrlReader::FileRead {
    std::atomic<bool> done{false};
    std::vector<std::uint8_t> bytes;
    std::string error;

    void Read(const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f) {
            std::uint8_t chunk[64 * 1024];
            std::size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
                bytes.insert(bytes.end(), chunk, chunk + n);
            // fread returns 0 both at the end of the file and on an error, and only ferror tells
            // them apart. Fail comes before fclose, which could change errno, and drops the part
            // already read.
            if (std::ferror(f))
                Fail(path);
            std::fclose(f);
        } else {
            Fail(path);
        }
        // Pairs with the acquire load in isDone: whoever sees true also sees the finished bytes
        // and error.
        done.store(true, std::memory_order_release);
    }
    void Fail(const std::string& path) {
        error = "Couldn't read " + path + ": " + std::strerror(errno);
        bytes.clear();
    }
};

UrlReader::UrlReader(std::string url) : url_(std::move(url)) {
    if (StartsWithNoCase(url_, "http://") || StartsWithNoCase(url_, "https://")) {
        body_ = std::make_shared<DownloadHandlerBuffer>();
        request_ = std::make_unique<WebRequest>(url_);
        request_->SetDownloadHandler(body_);
        request_->SetDisposeDownloadHandlerOnDispose(false); // the reader keeps the body
        request_->Send();
        return;
    }
    file_ = std::make_shared<FileRead>();
    std::string path;
    if (StartsWithNoCase(url_, "file://")) {
        path = FileUrlPath(std::string_view(url_).substr(7));
    } else if (url_.find("://") != std::string::npos) {
        file_->error = "Unsupported URL: " + url_;
        // No job is submitted for this URL, so without this a routine awaiting the reader would
        // never resume.
        file_->done = true;
        return;
    } else {
        path = url_;
    }
    Engine::Current().Workers().Submit([read = file_, path = std::move(path)] { read->Read(path); });
}

// Defined here because destroying the unique_ptr needs the complete WebRequest type, which the
// header only declares.
UrlReader::~UrlReader() = default;

bool UrlReader::isDone() const {
    return request_ ? request_->isDone() : file_->done.load(std::memory_order_acquire);
}

const std::string& UrlReader::error() const {
    if (request_)
        return request_->error();
    return isDone() ? file_->error : kNone;
}

const std::vector<std::uint8_t>& UrlReader::bytes() const {
    if (!isDone())
        return kNothing;
    return request_ ? body_->data() : file_->bytes;
}

std::string UrlReader::text() const {
    const auto& b = bytes();
    return {b.begin(), b.end()};
}

} // namespace engine
