#pragma once
// MD5 digests as lower-case hexadecimal text, the form version files list.
//
//   engine::Md5 digest;             // incremental, for bytes as they arrive
//   digest.Update(chunk);
//   std::string hex = digest.Finish();
//   auto whole = engine::Md5OfFd(fd, &error); // a file read to its end
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;

    void Update(std::string_view bytes);
    // The digest of everything given since construction or the last Finish; starts over afterwards.
    // Empty text when the digest library failed.
    std::string Finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
    bool failed_ = false;
};

// Bytes as lower-case hexadecimal text, two digits each: how a digest is written.
std::string HexText(const unsigned char* bytes, std::size_t size);
// The digest of the bytes; throws std::runtime_error when the digest library fails.
std::string Md5Hex(std::string_view bytes);
// The digest of what is left to read from the open file, or nothing with the reason in *error.
std::optional<std::string> Md5OfFd(int fd, std::string* error = nullptr);

} // namespace engine
