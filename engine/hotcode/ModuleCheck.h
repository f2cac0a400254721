#pragma once
// The one rule for whether downloaded code may run, used where the hot-code runtime loads it and where an
// update is about to install it: a valid signature under the build's module key (CodeSignature.h), for this
// app, and for the module a release no older than the highest this device has loaded.
//
//   engine::CodeTrust trust{key, engine::Application::Current().identifier(), highestLoaded};
//   std::string error;
//   if (!engine::CheckCodeFiles({module, module.string() + ".sig", images}, trust, &error)) Fail(error);
#include "engine/hotcode/CodeSignature.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

struct CodeTrust {
    std::optional<PublicKey> key;     // the build's module key; without one nothing is accepted
    std::string appId;                // the device's bundle identifier, which release signatures must name
    std::uint32_t minimumRelease = 0; // the highest module release the device has loaded
};

// The signature of code described by what ("the module") in the place of role (kModuleRole, or an image's
// library name): its release when valid, for trust's app and, when it names one, for that role; nullopt
// otherwise, with *error ("<what> is not signed: refused", "<what>'s signature does not verify: refused", "<what>
// is signed for the app A, not B: refused", "<what> is signed as R: refused", or that no module key is
// configured).
std::optional<CodeRelease> CheckCodeSignature(const CodeTrust& trust, std::string_view what, std::string_view role,
                                              std::span<const std::uint8_t> bytes,
                                              std::span<const std::uint8_t> signatureFile, std::string* error);

// The game-logic module: CheckCodeSignature for kModuleRole, not a metadata image (which a signature without a
// role does not tell apart: "the module is a metadata image: refused"), and a release no older than
// trust.minimumRelease ("the module's release N is older than release M, which this device has loaded: refused").
std::optional<CodeRelease> CheckModule(const CodeTrust& trust, std::span<const std::uint8_t> module,
                                       std::span<const std::uint8_t> signatureFile, std::string* error);

// What the loader will read, as files.
struct CodeFiles {
    std::filesystem::path module, moduleSignature;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> metadataImages; // image, signature
};

// Whether every file of code would load: the module by CheckModule, each metadata image (<library>.bytes) by
// CheckCodeSignature for its library, well-formed and holding that library. False with *error naming the first file
// that fails and why (a missing file included).
bool CheckCodeFiles(const CodeFiles& files, const CodeTrust& trust, std::string* error);

} // namespace engine
