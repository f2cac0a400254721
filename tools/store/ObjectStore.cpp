/*
 * Names objects by their digest and copies files into the store under those names.
 */
#include "tools/store/ObjectStore.h"

#include <algorithm>

namespace tools {

bool IsDigest(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string ObjectPath(std::string_view digest) {
    return std::string(kObjectsFolder) + "/" + std::string(digest.substr(0, 2)) + "/" + std::string(digest);
}

std::optional<std::string> QueryDigest(std::string_view query) {
    // For sig=1&abc the last field is abc, which IsDigest then refuses for its length.
    const auto last = query.substr(query.rfind('&') + 1); // npos + 1 is 0: the whole query
    if (!IsDigest(last))
        return std::nullopt;
    return std::string(last);
}

void StoreObject(const std::filesystem::path& tree, const std::filesystem::path& source, std::string_view digest) {
    namespace fs = std::filesystem;
    // The bytes are not hashed here, so the caller must pass the digest of source.
    const fs::path object = tree / ObjectPath(digest);
    if (fs::exists(object))
        return;
    fs::create_directories(object.parent_path());
    fs::path temp = object;
    // Same folder as the object, so the rename stays within one filesystem.
    temp += ".part";
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing);
    fs::rename(temp, object);
}

} // namespace tools
