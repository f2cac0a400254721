#pragma once
// Signed version files and pack metadata. With a content key configured (the player's "contentKey" setting),
// every version file and every pack's "md5|size" metadata file is used only when the detached signature
// beside it on the server, the file's address + ".sig" (the 64 raw bytes of an Ed25519 signature), verifies
// under that key. Without a key they are used unsigned, as before. The files' own formats are unchanged.
//
// The signature covers the file's path below the server tree's root as well as its bytes
// ("android/production/2/mainapp.txt"), so a signed file cannot be passed off as another version's or another
// app's.
//
//   const auto& trust = engine::Engine::Current().Extension<resident::ContentTrust>();
//   std::string error;
//   if (trust.contentKey &&
//       !resident::VerifyContentSignature(*trust.contentKey, rootPath + app + ".txt", body, signature, &error))
//       Fail(error);
#include "engine/hotcode/Signature.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace resident {

inline constexpr std::string_view kContentSignatureExtension = ".sig";

// An engine extension: the key content must be signed with; none (the default) accepts unsigned content.
struct ContentTrust {
    std::optional<engine::PublicKey> contentKey;
};

// The signature of a file published at path (relative to the server tree's root, "/" separators, no query).
std::array<std::uint8_t, 64> SignContent(const engine::PrivateKey& key, std::string_view path,
                                         std::span<const std::uint8_t> body);

// Whether signature is the signature of body published at path, under key; false with *error ("<path>: no
// content signature", "<path>: the content signature does not verify") otherwise.
bool VerifyContentSignature(const engine::PublicKey& key, std::string_view path, std::span<const std::uint8_t> body,
                            std::span<const std::uint8_t> signature, std::string* error);

} // namespace resident
