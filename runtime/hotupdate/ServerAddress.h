#pragma once
// Content server addresses. B is the entry's base address, R the version root of the job's version, Q the
// entry's suffix; "[...]" is present only when Q is not empty.
//
//   server check    B + R' + %(app + ".txt") [+ "?" + Q]       (R' : R with the entry's own separator, if any)
//   version file    B + EncodeURL(%(R + app + ".txt") + "?" [+ Q + "&"] + "ran=" + stamp)
//   changed file    B + EncodeURL(%(R + path) + "?" [+ Q + "&"] + digest)
//   pack            B + EncodeURL(%(R + pack)) [+ "?" + Q]           (PackAddress, then WithSuffix); with its
//                   digest from the pack's metadata, as a changed file (ChangedFileAddress), an address whose
//                   bytes never change
//   pack metadata   B + EncodeURL(%(R + pack)) + ".txt" [+ "?" + Q]  (PackAddress + ".txt", then WithSuffix)
//
// %(...) is PercentEncodePath: a listed name with a space, "%", "#", "+" or any non-ASCII letter reaches the
// server as itself. Q is an access signature: LoggedAddress hides it from log lines.
#include "runtime/hotupdate/HotUpdateAndDownload.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace resident {

// "android/" on Android, "ios/" on every other platform; then "test/" in debug builds, "production/"
// otherwise; then the version and "/": android/production/12/.
std::string ResRootPath(bool android, bool debugMode, std::int32_t version);

// The path as RFC 3986 wants it in an address: every byte of its UTF-8 but the unreserved characters
// (letters, digits, "-", ".", "_", "~") and the separator "/" becomes "%" and two upper-case hexadecimal
// digits ("a b%#+.png" gives "a%20b%25%23%2B.png").
std::string PercentEncodePath(std::string_view path);

// Every "//" becomes "/"; then, unless slash is exactly "/", every "/" becomes slash (an empty slash
// removes the separators).
std::string EncodeURL(std::string_view url, std::string_view slash);

// The cache-buster: the local time as year, minute, day of month, hour (01 to 12), minute and second, with
// four digits for the year and two for each of the others, without separators.
std::string CacheBusterStamp(const std::tm& localTime);

std::string CheckAddress(const ConfigUrls& entry, std::string_view root, std::string_view app);
std::string VersionFileAddress(const ConfigUrls& entry, std::string_view root, std::string_view app,
                               std::string_view stamp);
std::string ChangedFileAddress(const ConfigUrls& entry, std::string_view root, std::string_view path,
                               std::string_view digest);
// The pack's own address, without the query: requests for it and its metadata add WithSuffix themselves.
std::string PackAddress(const ConfigUrls& entry, std::string_view root, std::string_view pack);
// The address with the entry's suffix as its query, when there is one.
std::string WithSuffix(std::string_view address, const ConfigUrls& entry);

// The address of a file's detached signature: ".sig" after its path, before its query.
std::string SignatureAddress(std::string_view address);

inline constexpr std::string_view kRedactedQuery = "?<redacted>";
// The address for a log line: when the entry has a suffix, its query part is replaced by "?<redacted>".
std::string LoggedAddress(std::string_view address, const ConfigUrls& entry);

// The remote address list, a JSON object with the arrays "urls" and "test_urls" of objects with the texts
// "url", "slash" and "suffix" (a missing array or text is empty). nullopt, with the reason in *error, for
// text that is not such an object.
std::optional<RemoteConfig> ParseRemoteConfig(std::string_view text, std::string* error = nullptr);

} // namespace resident
