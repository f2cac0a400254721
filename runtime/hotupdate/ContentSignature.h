#pragma once
// Signed version files and pack metadata. With a content key configured (the player's "contentKey" setting),
// every version file and every pack's "md5|size" metadata file is used only when the detached signature
// beside it on the server, the file's address + ".sig", verifies under that key. Without a key they are used
// unsigned, as before. The files' own formats are unchanged.
//
// A signature file takes one of two forms:
//
// - a release signature, a small signed header naming the release and the app, then the signature:
//
//     offset 0   4 bytes  magic "RCSG"
//            4   2 bytes  format version, little endian (1)
//            6   4 bytes  release number, little endian (1 or more): one above the last publish of the folder
//           10   2 bytes  length N of the app's name, little endian (1 or more)
//           12   N bytes  the app's name ("mainapp", "room1")
//         12+N  64 bytes  Ed25519 signature of a label, the file's path, the header (bytes 0 to 12+N) and the
//                         file; nothing may follow it
//
// - a plain signature: exactly the 64 bytes of an Ed25519 signature of another label, the path and the file
//   (what earlier tools wrote); it counts as release 0.
//
// The signature covers the file's path below the server tree's root ("android/production/2/mainapp.txt"), so a
// signed file cannot be passed off as another version's or another app's; and its release, which a device only
// accepts upward (ContentReleases.h), so an earlier signed state of a folder cannot be served again. A studio
// rolls back by publishing the old content as a new release.
//
//   const auto& trust = engine::Engine::Current().Extension<resident::ContentTrust>();
//   std::string error;
//   auto release = resident::VerifyContentSignature(*trust.contentKey, root + app + ".txt", body, signature, &error);
#include "engine/hotcode/Signature.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace resident {

inline constexpr std::string_view kContentSignatureExtension = ".sig";

// An engine extension: the key content must be signed with; none (the default) accepts unsigned content.
struct ContentTrust {
    std::optional<engine::PublicKey> contentKey;
};

struct ContentRelease {
    std::uint32_t number = 0; // 0: a plain signature
    std::string app;          // empty for a plain signature
    bool operator==(const ContentRelease&) const = default;
};

// The signature file of a file published at path (relative to the server tree's root, "/" separators, no
// query): a plain signature for release 0, a release signature otherwise (release.app must then hold 1 to
// 65535 bytes; std::invalid_argument otherwise).
std::vector<std::uint8_t> SignContent(const engine::PrivateKey& key, std::string_view path,
                                      std::span<const std::uint8_t> body, const ContentRelease& release);

// The release signature names when it is the signature of body published at path, under key; nullopt with
// *error ("<path>: no content signature", "<path>: the content signature does not verify") otherwise.
std::optional<ContentRelease> VerifyContentSignature(const engine::PublicKey& key, std::string_view path,
                                                     std::span<const std::uint8_t> body,
                                                     std::span<const std::uint8_t> signature, std::string* error);

} // namespace resident
