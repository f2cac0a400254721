#pragma once
// Deletes, renames, folder creation and writes inside the persistent data directory P that never follow a
// symbolic link out of it. Every folder on the way from P to the target is checked with lstat: a link there
// refuses the operation; the target itself, when it is a link, is the link (a delete removes the link, a
// rename moves the link), never what it points to.
//
//   std::string error;
//   if (!resident::RemoveInside(P, P + "/.staging/mainapp", &error)) engine::Log::Error(error);
#include "engine/io/Files.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

namespace resident {

// Whether path lies lexically below root and no existing folder between them is a symbolic link (or anything
// but a folder); false with the reason in *error.
bool NoLinkOnTheWay(const std::filesystem::path& root, const std::filesystem::path& path, std::string* error);

// Removes the file, link or folder tree at path (a missing one is fine); links below are removed, not followed.
bool RemoveInside(const std::filesystem::path& root, const std::filesystem::path& path, std::string* error);

// Renames from over to (replacing a file there in one step).
bool RenameInside(const std::filesystem::path& root, const std::filesystem::path& from, const std::filesystem::path& to,
                  std::string* error);

// Creates folder and the folders above it up to root.
bool CreateFoldersInside(const std::filesystem::path& root, const std::filesystem::path& folder, std::string* error);

// Renames and folder creation for the many paths of one install: each folder on the way is checked once, and
// then taken to stay the folder it was for the checker's life (one install, on one thread).
class InsideFolders {
public:
    explicit InsideFolders(std::filesystem::path root) : root_(std::move(root)) {}
    const std::filesystem::path& root() const { return root_; }
    bool NoLinkOnTheWay(const std::filesystem::path& path, std::string* error);
    bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error);
    bool Remove(const std::filesystem::path& file, std::string* error); // one file or link, not a folder's tree
    bool CreateFolders(const std::filesystem::path& folder, std::string* error);

private:
    std::filesystem::path root_;
    std::unordered_set<std::string> sound_; // folders found to be folders, not links
};

// Writes the file atomically (engine::WriteFileAtomic, flushed as flush says), its folders created first.
bool WriteInside(const std::filesystem::path& root, const std::filesystem::path& path, std::string_view bytes,
                 std::string* error, engine::Flush flush = engine::Flush::Durable);

} // namespace resident
