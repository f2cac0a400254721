/*
 * Wraps OpenSSL's Ed25519 functions and converts keys to and from hexadecimal text. Keys are held
 * as raw 32-byte arrays, and each operation builds its own OpenSSL key object from them and frees
 * it on return, so the calls share no state. Parsing and verifying report failure through their
 * result, while deriving a public key and signing throw.
 */
#include "engine/hotcode/Signature.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace engine {
namespace {

// These deleters let unique_ptr free OpenSSL's objects on every way out, early returns and
// exceptions included.
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using ContextPtr = std::unique_ptr<EVP_MD_CTX, ContextDeleter>;

// The text must be exactly two digits per byte, 64 for a 32-byte key, in either case. A prefix, a
// space or a line break makes it fail.
template <std::size_t N> std::optional<std::array<std::uint8_t, N>> ParseHex(std::string_view hex) {
    if (hex.size() != N * 2)
        return std::nullopt;
    std::array<std::uint8_t, N> out{};
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < N; ++i) {
        int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return out;
}

} // namespace

std::optional<PublicKey> ParsePublicKey(std::string_view hex) {
    return ParseHex<32>(hex);
}
std::optional<PrivateKey> ParsePrivateKey(std::string_view hex) {
    return ParseHex<32>(hex);
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool VerifySignature(const PublicKey& key, std::span<const std::uint8_t> data,
                     std::span<const std::uint8_t> signature) {
    // An Ed25519 signature is always 64 bytes, so other lengths are turned away before any OpenSSL
    // object is made.
    if (signature.size() != 64)
        return false;
    KeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    ContextPtr ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx)
        return false;
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
    // digest named here.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // Ed25519 works in one call over the whole data, with no update steps. Only 1 means valid: 0
    // is a mismatch and a negative value an error, so a plain truth test would accept errors.
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

KeyPair GenerateKeyPair() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw std::runtime_error("Ed25519 key generation failed");
    KeyPtr pkey(raw);
    KeyPair pair{};
    // The length goes in as the room in the buffer and comes out as the bytes written, so it is
    // set again before the second call.
    std::size_t len = pair.publicKey.size();
    EVP_PKEY_get_raw_public_key(pkey.get(), pair.publicKey.data(), &len);
    len = pair.privateKey.size();
    EVP_PKEY_get_raw_private_key(pkey.get(), pair.privateKey.data(), &len);
    return pair;
}

// An Ed25519 public key follows from the private one, so the private key alone is enough to store.
PublicKey PublicKeyOf(const PrivateKey& key) {
    KeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    PublicKey out{};
    std::size_t len = out.size();
    if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), out.data(), &len) != 1)
        throw std::runtime_error("not an Ed25519 private key");
    return out;
}

// Ed25519 signing uses no random input: the same key and data give the same 64 bytes each time.
std::array<std::uint8_t, 64> Sign(const PrivateKey& key, std::span<const std::uint8_t> data) {
    KeyPtr pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    ContextPtr ctx(EVP_MD_CTX_new());
    std::array<std::uint8_t, 64> sig{};
    std::size_t len = sig.size();
    if (!pkey || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, data.data(), data.size()) != 1)
        throw std::runtime_error("Ed25519 signing failed");
    return sig;
}

} // namespace engine
