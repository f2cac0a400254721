/*
 * Implements the command line's key generation, signing and metadata image commands. Each Add
 * function declares a subcommand's options and returns it with a lambda; parsing fills the
 * options, and the lambda then hands them to the matching Run function, which does the work and
 * returns the exit code. The commands chain through files: the private key written by keygen is
 * read by sign, and the library name stored in an image by metadata becomes the role sign gives
 * it. The report is captured by reference, so it must outlive the returned commands.
 */
#include "tools/packer/SigningCommands.h"

#include "engine/hotcode/CodeSignature.h"
#include "engine/hotcode/MetadataImage.h"
#include "engine/io/Files.h"
#include "tools/packer/KeyFile.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace packer {
namespace {

namespace fs = std::filesystem;

// Serves both to name new signatures and to recognise earlier ones; the two uses must agree, or a
// second run over the same folder would sign signatures.
constexpr const char* kSignatureExtension = ".sig";

// Refuses an existing private key before anything is generated or created. The private file is
// written before the public one, and the public key is printed last, so a printed key always has
// its private half on disk.
int RunKeygen(const tools::Report& report, const fs::path& privateKey, const fs::path& publicKey) {
    std::error_code ec;
    if (fs::exists(privateKey, ec))
        return report.Fail(privateKey.string() +
                           " exists; remove it to make a new key pair (and sign everything again)");
    const auto pair = engine::GenerateKeyPair();
    const std::string publicHex = engine::ToHex(pair.publicKey);
    std::string error;
    for (const auto& key : {privateKey, publicKey})
        if (!key.empty() && !key.parent_path().empty() && !fs::create_directories(key.parent_path(), ec) && ec)
            return report.Fail(key.parent_path().string() + ": " + ec.message());
    // The private key goes into a new file only its owner can read; an existing key is never replaced, since
    // everything signed with it would stop verifying.
    if (!engine::WriteNewFile(privateKey, engine::ToHex(pair.privateKey) + "\n", 0600, &error))
        return report.Fail(error);
    if (!publicKey.empty() && !engine::WriteFileAtomic(publicKey, publicHex + "\n", &error))
        return report.Fail(publicKey.string() + ": " + error);
    report.Result(publicHex);
    return 0;
}

// What a file signs as: a metadata image as its library, anything else as the module.
std::string CodeRole(const std::vector<std::uint8_t>& bytes) {
    // The content decides, not the file's name or extension: bytes that do not read as a metadata
    // image sign as the module.
    const auto image = engine::ReadMetadataImage(bytes);
    return image ? image->library : engine::kModuleRole;
}

// Takes the release by value, so each file gets its own role while the caller's release stays the
// same for the next file. Number 0 means a plain signature, and the role is then left as it came.
engine::CodeRelease WithRole(engine::CodeRelease release, const std::vector<std::uint8_t>& bytes) {
    if (release.number != 0)
        release.role = CodeRole(bytes);
    return release;
}

// Works in two passes: read the key and all files, then sign and write. A failed write stops the
// second pass, and signatures already written stay in place.
int RunSign(const tools::Report& report, const fs::path& keyFile, const engine::CodeRelease& release,
            std::vector<fs::path> files) {
    // `packer sign K dir/*` names the signatures of an earlier run too: those are not signed again.
    std::erase_if(files, [](const fs::path& file) { return file.extension() == kSignatureExtension; });
    if (files.empty())
        return report.Fail("nothing to sign: every file given is a signature");
    std::string error;
    const auto key = ReadPrivateKeyFile(keyFile, &error);
    if (!key)
        return report.Fail(error);
    // Every file is read before any signature is written, so a missing one leaves no partial set.
    std::vector<std::vector<std::uint8_t>> contents;
    // Keeps contents in step with files, so index i names the same file in both below.
    for (const auto& file : files) {
        auto bytes = engine::ReadFileBytes(file, &error);
        if (!bytes)
            return report.Fail(file.string() + ": " + error);
        contents.push_back(std::move(*bytes));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto signature = engine::SignCode(*key, contents[i], WithRole(release, contents[i]));
        fs::path target = files[i];
        // Appends instead of replacing the extension: code.bytes becomes code.bytes.sig, so files
        // differing only in extension get separate signatures.
        target += kSignatureExtension;
        if (!engine::WriteFileAtomic(
                target, std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()), &error))
            return report.Fail(target.string() + ": " + error);
        // Asks CodeRole about the same bytes WithRole used, so the note shows the role that was
        // signed.
        const std::string note = release.number ? " (release " + std::to_string(release.number) + " of " +
                                                      release.appId + ", as " + CodeRole(contents[i]) + ")"
                                                : "";
        report.Say("packer: signed " + files[i].string() + " -> " + target.string() + note);
    }
    return 0;
}

// A library is named by its file name, as the loader looks its image up.
bool ValidLibraryName(const std::string& name) {
    // The extension must match exactly in lower case and have something before it: "a.dll" passes,
    // ".dll" and "a.DLL" do not. Path separators are refused because this is a bare file name, and
    // the length may not exceed 65535 bytes.
    constexpr std::string_view kExtension = ".dll";
    return name.size() > kExtension.size() && name.size() <= std::numeric_limits<std::uint16_t>::max() &&
           name.ends_with(kExtension) && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The name is checked before any file is touched, since it goes into the image and later decides
// the role the image is signed as.
int RunMetadata(const tools::Report& report, const std::string& library, const fs::path& payloadFile,
                const fs::path& out) {
    if (!ValidLibraryName(library))
        return report.Fail("\"" + library + "\" is not a library file name (like mscorlib.dll)");
    // The payload starts empty and stays so when no payload file is given; the image is still
    // written.
    engine::MetadataImage image{library, {}};
    std::string error;
    if (!payloadFile.empty()) {
        auto payload = engine::ReadFileBytes(payloadFile, &error);
        if (!payload)
            return report.Fail(payloadFile.string() + ": " + error);
        // Refused here, before the image is built: the largest payload accepted is 4294967295
        // bytes.
        if (payload->size() > std::numeric_limits<std::uint32_t>::max())
            return report.Fail(payloadFile.string() + " is too large for a metadata image");
        image.payload = std::move(*payload);
    }
    const auto bytes = engine::WriteMetadataImage(image);
    if (!engine::WriteFileAtomic(out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 &error))
        return report.Fail(out.string() + ": " + error);
    report.Say("packer: wrote the metadata image of " + library + " to " + out.string());
    return 0;
}

} // namespace

Command AddKeygenCommand(CLI::App& packer, const tools::Report& report) {
    auto* command = packer.add_subcommand(
        "keygen", "Make the Ed25519 key pair game-logic modules are signed with; prints the public key");
    // CLI11 keeps references to these variables and fills them during parsing, after this function
    // has returned. The lambda shares ownership, so the returned command has to be kept until
    // parsing is over.
    auto paths = std::make_shared<std::pair<fs::path, fs::path>>();
    command->add_option("private-key", paths->first, "File to write the private key to (must not exist; mode 0600)")
        ->required();
    command->add_option("--public", paths->second, "File to write the public key to as well");
    command->footer("Both keys are 64 hexadecimal digits. The public key is the player's moduleKey setting; keep "
                    "the private key out of version control.");
    return {command, [paths, &report] { return RunKeygen(report, paths->first, paths->second); }};
}

Command AddSignCommand(CLI::App& packer, const tools::Report& report) {
    auto* command = packer.add_subcommand(
        "sign", "Write a detached signature <file>.sig for each game-logic module or metadata image");
    struct Options {
        fs::path key;
        engine::CodeRelease release;
        std::vector<fs::path> files;
    };
    // Shared with the lambda for the same reason as in AddKeygenCommand: parsing writes here
    // later.
    auto options = std::make_shared<Options>();
    command->add_option("-k,--key", options->key, "The private key file made by packer keygen")
        ->required()
        ->check(CLI::ExistingFile);
    // The range starts at 1 because 0 stands for a signature without a release in WithRole and
    // RunSign.
    auto* release = command
                        ->add_option("--release", options->release.number,
                                     "The release number the signatures carry (1 or more; devices refuse a module "
                                     "older than one they have loaded)")
                        ->check(CLI::Range(1u, std::numeric_limits<std::uint32_t>::max()));
    auto* app = command->add_option("--app-id", options->release.appId,
                                    "The app the signatures are for: its bundle identifier (with --release)");
    // Each option requires the other, so giving just one is a parse error and a numbered release
    // always comes with its app.
    release->needs(app);
    app->needs(release);
    command->add_option("files", options->files, "Files to sign")->required()->check(CLI::ExistingFile);
    command->footer("A release signature names the file's role: a metadata image's library, or the module for "
                    "anything else. Without --release: plain signatures (release 0), which a device that has loaded "
                    "a release refuses. Files ending in .sig are skipped: they are signatures.");
    // The file list is passed by value, so RunSign can drop signatures from its own copy.
    return {command, [options, &report] { return RunSign(report, options->key, options->release, options->files); }};
}

Command AddMetadataCommand(CLI::App& packer, const tools::Report& report) {
    auto* command =
        packer.add_subcommand("metadata", "Write the metadata image of a core library (sign it with packer sign)");
    struct Options {
        std::string library;
        fs::path payload;
        fs::path out;
    };
    auto options = std::make_shared<Options>();
    // Only presence is enforced while parsing; RunMetadata checks the form of the name.
    command->add_option("library", options->library, "The library's file name, like mscorlib.dll")->required();
    command->add_option("-o,--out", options->out, "The image file (the loader reads <library>.bytes)")->required();
    // Left out, the path stays empty, which RunMetadata takes as no payload.
    command->add_option("--payload", options->payload, "File holding the library's metadata (default: none)")
        ->check(CLI::ExistingFile);
    return {command,
            [options, &report] { return RunMetadata(report, options->library, options->payload, options->out); }};
}

} // namespace packer
