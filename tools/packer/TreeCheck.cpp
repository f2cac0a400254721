/*
 * Walks a published tree and collects the mismatches it finds as problems instead of stopping at
 * the first one. CheckTree runs one Checker over the tree in passes: version folders with their
 * version files and packs, then signatures and code, then stored objects, and last the releases.
 * The first two passes fill maps of release numbers and app ids by folder, which the last pass
 * compares, so it has to stay last. A filesystem exception ends the passes early but keeps the
 * problems found up to then.
 */
#include "tools/packer/TreeCheck.h"

#include "engine/hotcode/CodeSignature.h"
#include "engine/io/Files.h"
#include "runtime/hotupdate/ContentSignature.h"
#include "runtime/hotupdate/PackMeta.h"
#include "runtime/hotupdate/VersionFile.h"
#include "runtime/launch/LoadDll.h"
#include "runtime/platform/Util.h"
#include "tools/packer/ReleaseStore.h"
#include "tools/store/ObjectStore.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace packer {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSignatureExtension = ".sig";
constexpr std::string_view kPackExtension = ".zip";
// What the hot-code runtime loads only when signed: the game-logic module and the metadata images.
constexpr std::string_view kCodeExtension = ".dll.bytes";

// <platform>/<channel>/<version>: an app's own folders below it may have any name.
bool IsVersionFolder(const fs::path& dir, const fs::path& tree) {
    // Purely lexical: for the tree /t, /t/a/b/12 gives the relative path a/b/12, three parts with
    // a last one of digits only, and is accepted. /t/a/b/1.2 is not, because of the dot, and
    // neither is /t/a/b/12/34, which has four parts.
    const fs::path relative = dir.lexically_relative(tree);
    const std::string name = dir.filename().string();
    return std::distance(relative.begin(), relative.end()) == 3 && !name.empty() &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Forward slashes on every platform: the result is reported, used as a map key and passed to
// signature verification as the file's path.
std::string Name(const fs::path& file, const fs::path& tree) {
    return file.lexically_relative(tree).generic_string();
}

fs::path SignatureOf(const fs::path& file) {
    fs::path sig = file;
    sig += std::string(kSignatureExtension);
    return sig;
}

class Checker {
public:
    // Keeps references to both arguments, so they must outlive the checker.
    Checker(const fs::path& tree, const TreeKeys& keys)
        : tree_(tree), keys_(keys), hasStore_(fs::is_directory(tree / tools::kObjectsFolder)) {}

    // Looks only at files directly in the folder; files in subfolders are reached through the
    // paths a version file lists.
    void VersionFolder(const fs::path& dir) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (!entry.is_regular_file())
                continue;
            const fs::path& file = entry.path();
            const std::string name = file.filename().string();
            // The longer suffix has to be tested first: pack metadata also ends in
            // kZipMetaExtension and would otherwise be parsed as a version file below.
            if (name.ends_with(std::string(kPackExtension) + std::string(resident::kZipMetaExtension))) {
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

    // Covers the whole tree, not just version folders. A signature of code ends in .sig, so it
    // takes the first branch and is not itself treated as code.
    void Signatures() {
        for (const auto& entry : fs::recursive_directory_iterator(tree_)) {
            if (!entry.is_regular_file())
                continue;
            const fs::path& file = entry.path();
            const std::string name = file.filename().string();
            if (name.ends_with(kSignatureExtension)) {
                if (!fs::exists(fs::path(file).replace_extension()))
                    Problem(file, "is a signature of a missing file");
            } else if (keys_.module && name.ends_with(kCodeExtension)) {
                Code(file);
            }
        }
    }

    // Every object's bytes have the digest it is named by: a copy damaged on its way to the server is found.
    void Objects() {
        if (!hasStore_)
            return;
        for (const auto& entry : fs::recursive_directory_iterator(tree_ / tools::kObjectsFolder)) {
            if (!entry.is_regular_file())
                continue;
            ++report.objects;
            const std::string name = entry.path().filename().string();
            // The name is checked first, so a leftover temporary copy ending in .part is reported
            // as misnamed rather than hashed.
            if (!tools::IsDigest(name))
                Problem(entry.path(), "is not named by a digest");
            else if (resident::Util::md5file(entry.path().string()) != name)
                Problem(entry.path(), "does not have the digest it is stored under");
        }
    }

    // The signatures of one folder carry its last release.
    void Releases() {
        // Needs the numbers Signed() recorded, so it must run after the version folders. With
        // files signed 4 and 5 in a folder whose last release is 5, the first is reported. A last
        // release of 0 turns the comparison off for that folder.
        for (const auto& [folder, releases] : contentReleases_) {
            const std::uint32_t last = LastRelease(tree_, folder);
            for (const auto& [file, release] : releases)
                if (last != 0 && release != last)
                    Problem(tree_ / file, "is signed as release " + std::to_string(release) + ", not " + folder +
                                              "'s last release " + std::to_string(last));
        }
        // Code signed without an app id was never entered here, so it can lie beside code of one
        // app without a problem.
        for (const auto& [folder, apps] : codeApps_)
            if (apps.size() > 1)
                Problem(tree_ / folder, "holds code signed for more than one app");
    }

    TreeReport report;

private:
    void Problem(const fs::path& file, const std::string& what) {
        report.problems.push_back({Name(file, tree_), what});
    }

    // Tests only that the object exists; Objects() hashes its bytes. Does nothing for a tree
    // without a store.
    void InStore(const fs::path& file, const std::string& digest) {
        if (hasStore_ && !fs::is_regular_file(tree_ / tools::ObjectPath(digest)))
            Problem(file, "is not in the object store (" + tools::ObjectPath(digest) + ")");
    }

    // A version file or pack metadata: its content signature, under the content key.
    bool Signed(const fs::path& file, const std::string& text) {
        // Without a content key nothing is recorded, so Releases() has no content release to
        // compare either.
        if (!keys_.content)
            return true;
        const auto signature = engine::ReadFileBytes(SignatureOf(file));
        if (!signature) {
            Problem(file, "is not signed");
            return false;
        }
        // The path is part of what is verified, so the tree given to CheckTree must have the same
        // root as when the files were signed.
        const std::string path = Name(file, tree_);
        const auto release = resident::VerifyContentSignature(
            *keys_.content, path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
            *signature, nullptr);
        if (!release) {
            Problem(SignatureOf(file), "does not verify under the content key");
            return false;
        }
        ++report.signatures;
        contentReleases_[Name(file.parent_path(), tree_)][path] = release->number;
        return true;
    }

    void VersionFile(const fs::path& file) {
        std::string error;
        const auto text = engine::ReadFile(file, &error);
        const auto parsed = text ? resident::ParseVersionFile(*text, &error) : std::nullopt;
        if (!parsed)
            return Problem(file, "is not a version file: " + error);
        ++report.versionFiles;
        // A missing or bad signature does not end the check: the listed files are still compared.
        Signed(file, *text);
        for (const auto& listed : parsed->files) {
            const fs::path path = file.parent_path() / listed.path;
            ++report.files;
            if (!fs::is_regular_file(path))
                Problem(path, "is listed in " + file.filename().string() + " but missing");
            else if (resident::Util::md5file(path.string()) != listed.digest)
                Problem(path, "does not have the digest " + file.filename().string() + " lists");
            InStore(path, std::string(listed.digest));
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
        Signed(metaFile, *text);
        // Size first: it spares hashing a truncated pack, and a pack of the wrong size gets one
        // problem here, not two.
        if (fs::file_size(file) != static_cast<std::uintmax_t>(meta->size))
            Problem(file, "is not of the size its metadata gives");
        else if (resident::Util::md5file(file.string()) != meta->md5)
            Problem(file, "does not have the digest its metadata gives");
        InStore(file, meta->md5);
    }

    // A module or metadata image: its code signature under the module key, for its role.
    void Code(const fs::path& file) {
        const auto bytes = engine::ReadFileBytes(file);
        const auto signature = engine::ReadFileBytes(SignatureOf(file));
        if (!signature)
            return Problem(file, "is not signed");
        std::string why;
        const auto release = bytes ? engine::VerifyCode(*keys_.module, *bytes, *signature, &why) : std::nullopt;
        if (!release)
            return Problem(SignatureOf(file), "does not verify under the module key");
        const std::string name = file.filename().string();
        // stem() drops only the last extension, so the image Foo.dll.bytes must be signed for the
        // role Foo.dll. The module file has a fixed role instead of one made from its name.
        const std::string role = name == resident::LoadDll::kModuleFile ? engine::kModuleRole : file.stem().string();
        // A signature without a role is accepted for any file; only a different role is an error,
        // and it then counts neither as verified nor towards the folder's apps.
        if (!release->role.empty() && release->role != role)
            return Problem(SignatureOf(file), "is signed as " + release->role + ", not " + role);
        ++report.signatures;
        if (!release->appId.empty())
            codeApps_[Name(file.parent_path(), tree_)].insert(release->appId);
    }

    const fs::path& tree_;
    const TreeKeys& keys_;
    bool hasStore_;
    std::map<std::string, std::map<std::string, std::uint32_t>> contentReleases_; // folder, signed file
    std::map<std::string, std::set<std::string>> codeApps_;                       // folder of code, app ids
};

} // namespace

TreeReport CheckTree(const fs::path& tree, const TreeKeys& keys) {
    std::error_code ec;
    if (!fs::is_directory(tree, ec)) {
        TreeReport report;
        report.problems.push_back({tree.string(), "is not a folder"});
        return report;
    }
    Checker checker(tree, keys);
    try {
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            if (entry.is_directory() && IsVersionFolder(entry.path(), tree))
                checker.VersionFolder(entry.path());
        checker.Signatures();
        checker.Objects();
        checker.Releases();
    } catch (const fs::filesystem_error& e) {
        checker.report.problems.push_back({tree.string(), e.what()});
    }
    // Without this an empty or wrong folder would pass with no problems.
    if (checker.report.versionFiles == 0)
        checker.report.problems.push_back(
            {tree.string(), "holds no version file (<platform>/<channel>/<version>/<app>.txt)"});
    return checker.report;
}

} // namespace packer
