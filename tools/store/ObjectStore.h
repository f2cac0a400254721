#pragma once
// The object store of a published tree: the bytes of every file and pack a release lists, stored once under
// their MD5 digest, objects/<first two digits>/<digest>, and never changed once written. A server answers a
// request for <path>?<digest> (the address devices use for changed files and packs) from the store, so what an
// address answers never changes, whatever is published later (docs/serving.md).
//
//   if (auto digest = tools::QueryDigest("sig=1&0123...cdef")) file = root / tools::ObjectPath(*digest);
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tools {

inline constexpr std::string_view kObjectsFolder = "objects";

// 32 lower-case hexadecimal digits.
bool IsDigest(std::string_view text);

// "objects/ab/ab...": the object's path relative to the tree's root.
std::string ObjectPath(std::string_view digest);

// The digest a request's query asks for: its last "&"-separated field, when that is a digest.
std::optional<std::string> QueryDigest(std::string_view query);

// Stores source's bytes below tree as the object digest unless it is there already (objects never change
// once written); a copy lands under a temporary name and is renamed into place, so no reader sees half of it.
void StoreObject(const std::filesystem::path& tree, const std::filesystem::path& source, std::string_view digest);

} // namespace tools
