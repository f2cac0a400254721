/*
 * Computes MD5 digests with OpenSSL, either in steps through Md5 or in one call through Md5Hex.
 * Md5 keeps a failure in a flag and reports it as empty text from Finish, while Md5Hex throws.
 * Md5OfFd feeds a descriptor's bytes in chunks to an Md5 kept per thread and turns empty text into
 * an error message.
 */
#include "engine/io/Md5.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace engine {
namespace {

constexpr std::size_t kReadChunk = 256 << 10; // large reads keep the digest, not the calls, the cost

std::string OpenSslError() {
    char text[256] = "unknown error";
    // Takes the oldest queued error, then clears the rest so that they are not reported for a
    // later, unrelated failure.
    if (unsigned long code = ERR_get_error())
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

} // namespace

std::string HexText(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

// Defined here so that the header needs no OpenSSL types.
struct Md5::Context {
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Md5::Md5() : context_(std::make_unique<Context>()) {
    // A failed start is remembered, not thrown: Update then does nothing and Finish returns empty
    // text.
    failed_ = !context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr) != 1;
}

// These are defaulted here, not in the header, because unique_ptr needs the complete Context to
// delete it.
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::Update(std::string_view bytes) {
    if (!failed_ && !bytes.empty())
        failed_ = EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) != 1;
}

std::string Md5::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The result is kept in ok because the next line reuses failed_ for the new digest.
    const bool ok = !failed_ && EVP_DigestFinal_ex(context_->ctx.get(), digest, &size) == 1;
    // A finalized context takes no more data until it is initialized again. Doing so even after a
    // failure lets the object recover for the next digest.
    failed_ = !context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), EVP_md5(), nullptr) != 1;
    return ok ? HexText(digest, size) : std::string();
}

std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("md5: " + OpenSslError());
    return HexText(digest, size);
}

std::optional<std::string> Md5OfFd(int fd, std::string* error) {
    // Each thread keeps its buffer and context, so digesting thousands of files allocates nothing per file.
    thread_local Md5 digest;
    // The buffer lives on the heap and stays allocated until its thread ends, 256 KiB for each
    // thread that calls this.
    thread_local std::vector<char> buffer(kReadChunk);
    digest.Finish(); // drops what an earlier failed read left behind
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = std::generic_category().message(errno);
            return std::nullopt;
        }
        if (n == 0)
            break;
        digest.Update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    std::string hex = digest.Finish();
    // A finished MD5 digest is 32 characters, even for an empty file, so empty text can only mean
    // failure.
    if (hex.empty()) {
        if (error)
            *error = OpenSslError();
        return std::nullopt;
    }
    return hex;
}

} // namespace engine
