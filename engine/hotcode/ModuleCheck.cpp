/*
 * Decides whether signed code is accepted, for bytes in memory and for files on disk. Both paths
 * run through CheckCodeSignature, which verifies the signature and then compares the app and role
 * it names with the expected ones. CheckModule adds the rules for the module, and CheckCodeFiles
 * reads each file, applies the matching check and puts the file's path before the reason. The
 * first failure ends the check.
 */
#include "engine/hotcode/ModuleCheck.h"

#include "engine/hotcode/MetadataImage.h"
#include "engine/io/Files.h"

namespace engine {
namespace {

// Returns false so that a caller can set the reason and leave in one statement; error may be null.
bool Fail(std::string* error, std::string why) {
    if (error)
        *error = std::move(why);
    return false;
}

std::optional<CodeRelease> Refuse(std::string* error, std::string why) {
    Fail(error, std::move(why));
    return std::nullopt;
}

} // namespace

std::optional<CodeRelease> CheckCodeSignature(const CodeTrust& trust, std::string_view what, std::string_view role,
                                              std::span<const std::uint8_t> bytes,
                                              std::span<const std::uint8_t> signatureFile, std::string* error) {
    const std::string subject(what);
    if (!trust.key)
        return Refuse(error, "no module key is configured: " + subject + " is refused");
    std::string why;
    auto release = VerifyCode(*trust.key, bytes, signatureFile, &why);
    // The reason from VerifyCode finishes a sentence, so the joining words depend on whether there
    // was a signature: "the module is ..." for an empty one, "the module's ..." otherwise.
    if (!release)
        return Refuse(error, subject + (signatureFile.empty() ? " is " : "'s ") + why + ": refused");
    // Release number 0 marks a plain signature, for which the app is not compared.
    if (release->number != 0 && release->appId != trust.appId)
        return Refuse(error,
                      subject + " is signed for the app " + release->appId + ", not " + trust.appId + ": refused");
    // An empty role passes in any place, which is why the callers also look at what the bytes
    // contain.
    if (!release->role.empty() && release->role != role)
        return Refuse(error, subject + " is signed as " + release->role + ": refused");
    return release;
}

std::optional<CodeRelease> CheckModule(const CodeTrust& trust, std::span<const std::uint8_t> module,
                                       std::span<const std::uint8_t> signatureFile, std::string* error) {
    auto release = CheckCodeSignature(trust, "the module", kModuleRole, module, signatureFile, error);
    // Parsing comes after the signature has passed, so bytes that fail it are never parsed here.
    if (release && ReadMetadataImage(module))
        return Refuse(error, "the module is a metadata image: refused");
    // An equal release passes: with a floor of 7, release 6 is refused and 7 loads. A plain
    // signature counts as 0, so it passes only while the floor is 0.
    if (release && release->number < trust.minimumRelease)
        return Refuse(error, "the module's release " + std::to_string(release->number) + " is older than release " +
                                 std::to_string(trust.minimumRelease) + ", which this device has loaded: refused");
    return release;
}

bool CheckCodeFiles(const CodeFiles& files, const CodeTrust& trust, std::string* error) {
    // A missing file stops the loader, so it fails here too; a missing signature is "not signed".
    auto read = [error](const std::filesystem::path& path, bool required, std::vector<std::uint8_t>& out) {
        std::string why;
        auto bytes = ReadFileBytes(path, &why);
        if (!bytes && required)
            return Fail(error, path.string() + ": " + why);
        // The buffers are reused from file to file, so a missing signature must empty its buffer;
        // otherwise the previous file's signature would be checked against these bytes.
        out = bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
        return true;
    };
    std::vector<std::uint8_t> bytes, signature;
    for (const auto& [image, imageSignature] : files.metadataImages) {
        if (!read(image, true, bytes) || !read(imageSignature, false, signature))
            return false;
        const std::string what = "the metadata image " + image.filename().string();
        const std::string library = image.stem().string(); // mscorlib.dll.bytes holds mscorlib.dll
        std::string why;
        if (!CheckCodeSignature(trust, what, library, bytes, signature, &why))
            return Fail(error, image.string() + ": " + why);
        const auto parsed = ReadMetadataImage(bytes);
        if (!parsed)
            return Fail(error, image.string() + ": " + what + " is malformed: refused");
        // A signature without a role does not tie the image to a library, so the name inside must
        // match the one taken from the file name.
        if (parsed->library != library)
            return Fail(error, image.string() + ": " + what + " holds " + parsed->library + ": refused");
    }
    if (!read(files.module, true, bytes) || !read(files.moduleSignature, false, signature))
        return false;
    std::string why;
    if (!CheckModule(trust, bytes, signature, &why))
        return Fail(error, files.module.string() + ": " + why);
    return true;
}

} // namespace engine
