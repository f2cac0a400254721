/*
 * Checks a tree in two passes that share one report. The first finds the version folders by their
 * depth and name and compares packs and listed files with their recorded sizes and digests; the
 * second walks the whole tree for signatures and unsigned code. A mismatch is added to the report
 * and the walk goes on, so one run shows as many problems as it can reach. A filesystem error ends
 * the walk but keeps what was found before it.
 */
#include "tools/packer/TreeCheck.h"

#include "engine/io/Files.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/platform/Util.h"

#include <algorithm>
#include <cctype>

namespace packer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSignatureExtension = ".sig";
constexpr std::string_view kPackExtension = ".zip";
// What the hot-code runtime loads only when signed: the game-logic module and the metadata images.
constexpr std::string_view kCodeExtension = ".dll.bytes";

// <platform>/<channel>/<version>: an app's own folders below it may have any name.
bool IsVersionFolder(const fs::path& dir, const fs::path& tree) {
    // Worked out from the path text alone, without touching the disk. Under the tree,
    // android/dev/12 has three parts and a name of digits, so it counts; android/dev/12/34 has
    // four and android/dev/1.2 has a dot, so neither does.
    const fs::path relative = dir.lexically_relative(tree);
    const std::string name = dir.filename().string();
    return std::distance(relative.begin(), relative.end()) == 3 && !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Problems name files relative to the tree, with forward slashes on every platform.
std::string Name(const fs::path& file, const fs::path& tree) {
    return file.lexically_relative(tree).generic_string();
}

// Collects its findings in the public report, which CheckTree reads and adds to. The tree path and
// the key are held by reference, so both must outlive the checker.
class Checker {
public:
    Checker(const fs::path& tree, const std::optional<engine::PublicKey>& key) : tree_(tree), key_(key) {}

    // Looks only at files directly in the folder. Files further down are reached through the
    // version files that list them.
    void VersionFolder(const fs::path& dir) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file())
                continue;
            const fs::path& file = entry.path();
            const std::string name = file.filename().string();
            // This test must come first: a pack's metadata name also ends in kZipMetaExtension, so
            // the last branch below would otherwise parse it as a version file.
            if (name.ends_with(std::string(kPackExtension) + std::string(resident::kZipMetaExtension))) {
                // replace_extension without an argument drops only the last extension, which
                // leaves the pack's own name ending in .zip.
                if (!fs::exists(fs::path(file).replace_extension()))
                    Problem(file, "is the metadata of a missing pack");
                continue; // otherwise read with its pack
            }
            if (name.ends_with(kPackExtension))
                Pack(file);
            else if (name.ends_with(resident::kZipMetaExtension))
                VersionFile(file);
        }
    }

    // Goes through the whole tree, not just the version folders, and looks from both sides: from a
    // signature to its file, and from a code file to its signature.
    void Signatures() {
        for (const auto& entry : fs::recursive_directory_iterator(tree_)) {
            if (!entry.is_regular_file())
                continue;
            const fs::path& file = entry.path();
            const std::string name = file.filename().string();
            if (name.ends_with(kSignatureExtension)) {
                fs::path signed_ = file;
                signed_.replace_extension();
                // An orphaned signature is a problem even without a key; whether a signature
                // verifies can only be told with one.
                if (!fs::exists(signed_))
                    Problem(file, "is a signature of a missing file");
                else if (key_)
                    Signature(signed_, file);
            } else if (key_ && name.ends_with(kCodeExtension) && !fs::exists(fs::path(file) += kSignatureExtension)) {
                // Reached only when a key is given, and only for names ending in .dll.bytes; other
                // files may go unsigned.
                Problem(file, "is not signed");
            }
        }
    }

    TreeReport report;

private:
    void Problem(const fs::path& file, const std::string& what) {
        report.problems.push_back(Name(file, tree_) + " " + what);
    }

    void VersionFile(const fs::path& file) {
        std::string error;
        const auto text = engine::ReadFile(file, &error);
        // When the read failed, parsing is skipped, so error still holds the reason for the read
        // failure.
        const auto parsed = text ? resident::ParseVersionFile(*text, &error) : std::nullopt;
        if (!parsed)
            return Problem(file, "is not a version file: " + error);
        ++report.versionFiles;
        // Each entry counts as checked whether or not it passes, and a file listed by two version
        // files counts twice. Paths start from the version file's own folder.
        for (const auto& listed : parsed->files) {
            const fs::path path = file.parent_path() / listed.path;
            ++report.files;
            if (!fs::is_regular_file(path))
                Problem(path, "is listed in " + file.filename().string() + " but missing");
            else if (resident::Util::md5file(path.string()) != listed.digest)
                Problem(path, "does not have the digest " + file.filename().string() + " lists");
        }
    }

    void Pack(const fs::path& file) {
        ++report.packs;
        fs::path metaFile = file;
        metaFile += std::string(resident::kZipMetaExtension);
        const auto text = engine::ReadFile(metaFile);
        if (!text)
            return Problem(file, "has no metadata file " + metaFile.filename().string());
        const auto meta = resident::ParseZipMeta(*text);
        if (!meta)
            return Problem(metaFile, "is not \"md5|size\"");
        // The size is compared first because it is cheap: a pack of the wrong length is reported
        // without reading it through for its digest, and gets one problem, not two.
        if (fs::file_size(file) != static_cast<std::uintmax_t>(meta->size))
            Problem(file, "is not of the size its metadata gives");
        else if (resident::Util::md5file(file.string()) != meta->md5)
            Problem(file, "does not have the digest its metadata gives");
    }

    // Only signatures that verify are counted. A file or signature that cannot be read is reported
    // the same way as one that does not match.
    void Signature(const fs::path& file, const fs::path& signature) {
        const auto data = engine::ReadFileBytes(file);
        const auto bytes = engine::ReadFileBytes(signature);
        if (!data || !bytes || !engine::VerifySignature(*key_, *data, *bytes))
            return Problem(signature, "does not verify under the key");
        ++report.signatures;
    }

    const fs::path& tree_;
    const std::optional<engine::PublicKey>& key_;
};

} // namespace

TreeReport CheckTree(const fs::path& tree, const std::optional<engine::PublicKey>& key) {
    Checker checker(tree, key);
    std::error_code ec;
    // Returns at once, so a wrong path gives this one problem without the "no version file" line
    // as well.
    if (!fs::is_directory(tree, ec)) {
        checker.report.problems.push_back(tree.string() + " is not a folder");
        return checker.report;
    }
    // The directory iterators throw on a folder they cannot read. If that happens in the first
    // pass, the signature pass does not run, but the error stands in the report, so the tree does
    // not pass.
    try {
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            if (entry.is_directory() && IsVersionFolder(entry.path(), tree))
                checker.VersionFolder(entry.path());
        checker.Signatures();
    } catch (const fs::filesystem_error& e) {
        checker.report.problems.push_back(e.what());
    }
    // Without this, a tree given at the wrong level would pass with nothing checked: starting from
    // the platform folder, the version folders lie at depth two and none is recognised. Only files
    // that parsed are counted, so the line also appears when every version file was rejected.
    if (checker.report.versionFiles == 0)
        checker.report.problems.push_back(tree.string() +
                                          " holds no version file (<platform>/<channel>/<version>/<app>.txt)");
    return checker.report;
}

} // namespace packer
