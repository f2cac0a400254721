#pragma once
// Detached Ed25519 signatures over downloaded code and metadata. Keys travel as 64 hexadecimal digits (the 32
// raw bytes of the public key), signatures as the 64 raw bytes in their own file.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

using PublicKey = std::array<std::uint8_t, 32>;
using PrivateKey = std::array<std::uint8_t, 32>;

// The key from its hexadecimal text; nullopt for anything else.
std::optional<PublicKey> ParsePublicKey(std::string_view hex);
std::string ToHex(std::span<const std::uint8_t> bytes);

// Whether signature is a valid signature of data under key.
bool VerifySignature(const PublicKey& key, std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature);

// Key generation and signing, for the build tools.
struct KeyPair {
    PublicKey publicKey;
    PrivateKey privateKey;
};
KeyPair GenerateKeyPair();
std::optional<PrivateKey> ParsePrivateKey(std::string_view hex);
PublicKey PublicKeyOf(const PrivateKey& key);
std::array<std::uint8_t, 64> Sign(const PrivateKey& key, std::span<const std::uint8_t> data);

} // namespace engine
