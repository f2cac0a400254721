#pragma once
// The detached signature file of downloaded code ("<file>.sig"), in one of two forms:
//
// - a plain signature: exactly the 64 bytes of an Ed25519 signature of the file (release 0, bound to no
//   app; what earlier builds of the tools wrote);
// - a release signature, a small signed header naming the release, the app and the file's role, then the
//   signature:
//
//     offset 0   4 bytes  magic "HCRS"
//            4   2 bytes  format version, little endian (2; 1 is the same without the role)
//            6   4 bytes  release number, little endian (1 or more)
//           10   2 bytes  length N of the app id, little endian (1 or more)
//           12   N bytes  app id, UTF-8 (the bundle identifier, e.g. "com.example.dressup")
//         12+N   2 bytes  length L of the role, little endian (1 or more)
//         14+N   L bytes  role, UTF-8: "module" for the game-logic module, a metadata image's library name
//                         ("mscorlib.dll") for the image
//      14+N+L  64 bytes  Ed25519 signature of the header (bytes 0 to 14+N+L) followed by the whole file signed;
//                         nothing may follow it
//
// The role keeps one signed file from standing in another's place (an image served as the module). Format 1
// signatures, written by earlier tools, carry no role; the loader then tells the files apart by their contents.
//
// Release numbers only go up: a device refuses code older than what it has loaded (ModuleCheck.h), so a studio
// that must roll back publishes the old code under a new release number. A plain signature counts as release 0,
// which a device that has loaded a release signature refuses; signing anew with a release number cannot be done
// without the private key, so an old plain signature is no way around the rule.
#include "engine/hotcode/Signature.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine {

// The role of the game-logic module; a metadata image's role is its library name.
inline constexpr const char* kModuleRole = "module";

struct CodeRelease {
    std::uint32_t number = 0; // 0: a plain signature
    std::string appId;        // empty for a plain signature
    std::string role;         // empty for a plain or format 1 signature
    bool operator==(const CodeRelease&) const = default;
};

// The signature file for bytes: a plain signature for release 0, a release signature otherwise (appId and role
// must not be empty then, nor longer than 65535 bytes; std::invalid_argument otherwise).
std::vector<std::uint8_t> SignCode(const PrivateKey& key, std::span<const std::uint8_t> bytes,
                                   const CodeRelease& release);

// The release the signature file carries when it is a valid signature of bytes under key; nullopt otherwise, with
// *error "not signed" (an empty file) or "signature does not verify" (anything else).
std::optional<CodeRelease> VerifyCode(const PublicKey& key, std::span<const std::uint8_t> bytes,
                                      std::span<const std::uint8_t> signatureFile, std::string* error);

// What a signature file claims, without checking it: for tools comparing releases. nullopt when it is neither
// form.
std::optional<CodeRelease> ReadCodeRelease(std::span<const std::uint8_t> signatureFile);

} // namespace engine
