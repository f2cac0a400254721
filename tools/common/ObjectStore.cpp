/*
 * Recognises digests of 32 lowercase hexadecimal characters, takes one from the end of a URL
 * query, and maps it to its object's relative path.
 */
#include "tools/common/ObjectStore.h"

#include <algorithm>

namespace tools {

bool IsDigest(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(),
                                            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Does not validate the digest; one starting "ab" lands in subfolder "ab", under its full name.
std::string ObjectPath(std::string_view digest) {
    return std::string(kObjectsFolder) + "/" + std::string(digest.substr(0, 2)) + "/" + std::string(digest);
}

// Only the last '&' part counts: "a=1&<digest>" yields the digest, "<digest>&a=1" yields nullopt.
std::optional<std::string> QueryDigest(std::string_view query) {
    const auto last = query.substr(query.rfind('&') + 1); // npos + 1 is 0: the whole query
    if (!IsDigest(last))
        return std::nullopt;
    return std::string(last);
}

} // namespace tools
