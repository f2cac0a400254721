#include "runtime/hotupdate/NoFollow.h"

#include "engine/io/Files.h"

#include <system_error>

namespace resident {
namespace {

namespace fs = std::filesystem;
using Sound = std::unordered_set<std::string>; // folders as written, lexically normal

bool Refused(std::string* error, std::string reason) {
    if (error)
        *error = std::move(reason);
    return false;
}

// NoLinkOnTheWay, with the folders in sound (when given) taken as checked, and those found sound added.
bool CheckTheWay(const fs::path& root, const fs::path& path, Sound* sound, std::string* error) {
    // Most paths of an install share their folder with one checked before.
    if (const fs::path name = path.filename();
        sound && name != "." && name != ".." && sound->contains(path.parent_path().native()))
        return true;
    const fs::path base = root.lexically_normal(), target = path.lexically_normal();
    const fs::path relative = target.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..")
        return Refused(error, path.string() + " is not inside " + root.string());
    fs::path folder = base;
    std::error_code ec;
    for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
        folder /= *part;
        if (sound && sound->contains(folder.native()))
            continue;
        const auto status = fs::symlink_status(folder, ec);
        if (!fs::exists(status))
            return true; // nothing further down exists to be followed
        if (fs::is_symlink(status))
            return Refused(error, folder.string() + " is a symbolic link: not followed");
        if (!fs::is_directory(status))
            return Refused(error, folder.string() + " is not a folder");
        if (sound)
            sound->insert(folder.native()); // with every folder above it, each checked on the way here
    }
    return true;
}

bool CreateFolders(const fs::path& root, const fs::path& folder, Sound* sound, std::string* error) {
    if (!CheckTheWay(root, folder / "x", sound, error))
        return false;
    if (sound && sound->contains(folder.lexically_normal().native()))
        return true;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Refused(error, "cannot create " + folder.string() + ": " + ec.message());
    // A link planted between the check and the creation is found here.
    return CheckTheWay(root, folder / "x", sound, error);
}

bool Rename(const fs::path& root, const fs::path& from, const fs::path& to, Sound* sound, std::string* error) {
    if (!CheckTheWay(root, from, sound, error) || !CheckTheWay(root, to, sound, error))
        return false;
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec || Refused(error, "cannot rename " + from.string() + " to " + to.string() + ": " + ec.message());
}

} // namespace

bool NoLinkOnTheWay(const fs::path& root, const fs::path& path, std::string* error) {
    return CheckTheWay(root, path, nullptr, error);
}

bool RemoveInside(const fs::path& root, const fs::path& path, std::string* error) {
    if (!NoLinkOnTheWay(root, path, error))
        return false;
    std::error_code ec;
    fs::remove_all(path, ec); // does not follow links, the target's own included
    return !ec || Refused(error, "cannot remove " + path.string() + ": " + ec.message());
}

bool RenameInside(const fs::path& root, const fs::path& from, const fs::path& to, std::string* error) {
    return Rename(root, from, to, nullptr, error);
}

bool CreateFoldersInside(const fs::path& root, const fs::path& folder, std::string* error) {
    return CreateFolders(root, folder, nullptr, error);
}

bool InsideFolders::NoLinkOnTheWay(const fs::path& path, std::string* error) {
    return CheckTheWay(root_, path, &sound_, error);
}

bool InsideFolders::Rename(const fs::path& from, const fs::path& to, std::string* error) {
    return resident::Rename(root_, from, to, &sound_, error);
}

bool InsideFolders::Remove(const fs::path& file, std::string* error) {
    if (!CheckTheWay(root_, file, &sound_, error))
        return false;
    std::error_code ec;
    fs::remove(file, ec);
    return !ec || Refused(error, "cannot remove " + file.string() + ": " + ec.message());
}

bool InsideFolders::CreateFolders(const fs::path& folder, std::string* error) {
    return resident::CreateFolders(root_, folder, &sound_, error);
}

bool WriteInside(const fs::path& root, const fs::path& path, std::string_view bytes, std::string* error,
                 engine::Flush flush) {
    if (!CreateFoldersInside(root, path.parent_path(), error))
        return false;
    std::string reason;
    if (!engine::WriteFileAtomic(path, bytes, &reason, flush))
        return Refused(error, "cannot write " + path.string() + ": " + reason);
    return true;
}

} // namespace resident
