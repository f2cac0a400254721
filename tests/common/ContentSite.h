#pragma once
// A content server on 127.0.0.1 over a temporary directory, for tests that fetch over HTTP. Link the
// content_server library to use it.
#include "tests/common/EngineFixture.h"
#include "tools/content-server/ContentServer.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace testing_support {

// Bytes that differ from position to position, so a misplaced or dropped chunk shows.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed = 1) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    return bytes;
}

inline std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

class ContentSite {
public:
    ContentSite() : server_(dir_.path()) {}

    // Writes a file below the site's root ("/a/b.bin") and answers its URL.
    std::string Put(const std::string& path, const std::string& bytes) {
        WriteFile(dir_.path() / path.substr(1), bytes);
        return Url(path);
    }
    std::string Url(const std::string& path) const { return server_.Url(path); }
    content_server::ContentServer& server() { return server_; }
    const std::filesystem::path& root() const { return dir_.path(); }

private:
    TempDir dir_;
    content_server::ContentServer server_;
};

} // namespace testing_support
