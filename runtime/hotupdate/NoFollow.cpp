#include "runtime/hotupdate/NoFollow.h"

#include "engine/io/Files.h"

#include <system_error>

namespace resident {
namespace {

namespace fs = std::filesystem;

bool Refused(std::string* error, std::string reason) {
    if (error)
        *error = std::move(reason);
    return false;
}

} // namespace

bool NoLinkOnTheWay(const fs::path& root, const fs::path& path, std::string* error) {
    const fs::path base = root.lexically_normal(), target = path.lexically_normal();
    const fs::path relative = target.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..")
        return Refused(error, path.string() + " is not inside " + root.string());
    fs::path folder = base;
    std::error_code ec;
    for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
        folder /= *part;
        const auto status = fs::symlink_status(folder, ec);
        if (!fs::exists(status))
            return true; // nothing further down exists to be followed
        if (fs::is_symlink(status))
            return Refused(error, folder.string() + " is a symbolic link: not followed");
        if (!fs::is_directory(status))
            return Refused(error, folder.string() + " is not a folder");
    }
    return true;
}

bool RemoveInside(const fs::path& root, const fs::path& path, std::string* error) {
    if (!NoLinkOnTheWay(root, path, error))
        return false;
    std::error_code ec;
    fs::remove_all(path, ec); // does not follow links, the target's own included
    return !ec || Refused(error, "cannot remove " + path.string() + ": " + ec.message());
}

bool RenameInside(const fs::path& root, const fs::path& from, const fs::path& to, std::string* error) {
    if (!NoLinkOnTheWay(root, from, error) || !NoLinkOnTheWay(root, to, error))
        return false;
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec || Refused(error, "cannot rename " + from.string() + " to " + to.string() + ": " + ec.message());
}

bool CreateFoldersInside(const fs::path& root, const fs::path& folder, std::string* error) {
    if (!NoLinkOnTheWay(root, folder / "x", error))
        return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return Refused(error, "cannot create " + folder.string() + ": " + ec.message());
    // A link planted between the check and the creation is found here.
    return NoLinkOnTheWay(root, folder / "x", error);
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
