/*
 * Turns an address entry (base url, separator, suffix) and a server path into request addresses,
 * and reads such entries from JSON. Paths are percent-encoded first, then EncodeURL swaps their
 * slashes for the entry's separator, and the base url goes in front untouched. PackAddress leaves
 * the query off, so a caller can still extend the path before WithSuffix closes it. The functions
 * share no state.
 */
#include "runtime/hotupdate/ServerAddress.h"

#include "engine/core/Text.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <vector>

namespace resident {
namespace {

using json = nlohmann::json;

// "?" + Q + joiner, or "?" alone, for the addresses whose query always has a part of its own.
std::string QueryWith(const ConfigUrls& entry) {
    return entry.suffix.empty() ? "?" : "?" + entry.suffix + "&";
}

std::string SuffixQuery(const ConfigUrls& entry) {
    return entry.suffix.empty() ? "" : "?" + entry.suffix;
}

std::vector<ConfigUrls> ReadEntries(const json& config, const char* key) {
    std::vector<ConfigUrls> entries;
    const auto list = config.find(key);
    if (list == config.end() || list->is_null())
        return entries;
    // get_ref throws when the member is not an array, and get throws when a field is not a string;
    // ParseRemoteConfig catches both and refuses the whole text.
    for (const auto& item : list->get_ref<const json::array_t&>()) {
        const auto text = [&item](const char* field) {
            const auto it = item.find(field);
            return it == item.end() || it->is_null() ? std::string() : it->get<std::string>();
        };
        entries.emplace_back(text("url"), text("slash"), text("suffix"));
    }
    return entries;
}

} // namespace

std::string PercentEncodePath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        // The cast keeps bytes from 0x80 up from turning negative: 0xE4 becomes "%E4". A "%" is
        // encoded as well, so a path must pass through here only once, or "%20" becomes "%2520".
        const auto byte = static_cast<unsigned char>(c);
        // Unreserved characters and the path's own slashes stand as they are.
        const bool plain =
            (std::isalnum(byte) && byte < 0x80) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain)
            out += c;
        else
            out.append({'%', kHex[byte >> 4], kHex[byte & 0xF]});
    }
    return out;
}

// Ends in a slash so names can be appended directly, as in "android/production/12/".
std::string ResRootPath(bool android, bool debugMode, std::int32_t version) {
    return std::string(android ? "android/" : "ios/") + (debugMode ? "test/" : "production/") +
           std::to_string(version) + "/";
}

// Takes the part after the base url only: collapsing "//" would damage the one after a scheme. The
// separator goes in after percent-encoding, so it is not encoded itself.
std::string EncodeURL(std::string_view url, std::string_view slash) {
    std::string joined = engine::ReplaceAll(url, "//", "/");
    if (slash == "/")
        return joined;
    return engine::ReplaceAll(joined, "/", slash);
}

std::string CacheBusterStamp(const std::tm& localTime) {
    const int hour12 = localTime.tm_hour % 12 == 0 ? 12 : localTime.tm_hour % 12;
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", localTime.tm_year + 1900, localTime.tm_min, localTime.tm_mday,
                       hour12, localTime.tm_min, localTime.tm_sec);
}

std::string CheckAddress(const ConfigUrls& entry, std::string_view root, std::string_view app) {
    const std::string path = PercentEncodePath(std::string(root) + std::string(app) + ".txt");
    // An empty separator leaves the path as it is here, where EncodeURL would put nothing in place
    // of each slash.
    return entry.url + (entry.slash.empty() ? path : EncodeURL(path, entry.slash)) + SuffixQuery(entry);
}

std::string VersionFileAddress(const ConfigUrls& entry, std::string_view root, std::string_view app,
                               std::string_view stamp) {
    // The query passes through EncodeURL too, so slashes in the suffix change along with those of
    // the path.
    return entry.url + EncodeURL(PercentEncodePath(std::string(root) + std::string(app) + ".txt") + QueryWith(entry) +
                                     "ran=" + std::string(stamp),
                                 entry.slash);
}

std::string ChangedFileAddress(const ConfigUrls& entry, std::string_view root, std::string_view path,
                               std::string_view digest) {
    return entry.url +
           EncodeURL(PercentEncodePath(std::string(root) + std::string(path)) + QueryWith(entry) + std::string(digest),
                     entry.slash);
}

std::string PackAddress(const ConfigUrls& entry, std::string_view root, std::string_view pack) {
    return entry.url + EncodeURL(PercentEncodePath(std::string(root) + std::string(pack)), entry.slash);
}

std::string WithSuffix(std::string_view address, const ConfigUrls& entry) {
    return std::string(address) + SuffixQuery(entry);
}

std::string SignatureAddress(std::string_view address) {
    std::string signature(address);
    // ".sig" belongs to the path, before any query: "a.txt?q" becomes "a.txt.sig?q". Without a
    // query, find gives npos and min picks the end.
    signature.insert(std::min(signature.find('?'), signature.size()), ".sig");
    return signature;
}

std::string LoggedAddress(std::string_view address, const ConfigUrls& entry) {
    const auto query = address.find('?');
    // Once the entry has a suffix the whole query is replaced, including a digest or stamp after
    // it.
    if (entry.suffix.empty() || query == std::string_view::npos)
        return std::string(address);
    return std::string(address.substr(0, query)) + std::string(kRedactedQuery);
}

std::optional<RemoteConfig> ParseRemoteConfig(std::string_view text, std::string* error) {
    try {
        const json config = json::parse(text);
        if (!config.is_object())
            throw std::invalid_argument("the address list is not a JSON object");
        // A missing or null list gives an empty vector, not an error, so callers must expect
        // entries of neither kind.
        return RemoteConfig{ReadEntries(config, "urls"), ReadEntries(config, "test_urls")};
    } catch (const std::exception& e) { // a parse error, or a member of another type
        if (error)
            *error = e.what();
        return std::nullopt;
    }
}

} // namespace resident
