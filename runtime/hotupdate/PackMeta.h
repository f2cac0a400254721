#pragma once
// Pack names, and the metadata file that lies beside every pack on the content server: the pack's address
// + ".txt", whose whole content is "md5|size" (32 lower-case hexadecimal digits, then the size in bytes in
// decimal).
#include "runtime/hotupdate/UpdateTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace resident {

inline constexpr std::string_view kZipMetaExtension = ".txt";

// A sub-app's pack of one kind: app + "bytes.zip", app + ".zip" or app + "raw.zip".
std::string PackName(std::string_view app, DownloadFileEnum kind);
// The main app's packs inside the package: "bytes.zip", "mainapp.zip" and "mainappraw.zip".
std::string BuiltInPackName(DownloadFileEnum kind);

struct ZipMeta {
    std::string md5;
    std::int32_t size = 0;
};

// nullopt for malformed metadata, which is ignored: empty, not exactly two fields, or a size that is not a
// decimal integer from 0 to 2^31 - 1 (white space around the text and the size is allowed).
std::optional<ZipMeta> ParseZipMeta(std::string_view text);
std::string ZipMetaText(const ZipMeta& meta);

} // namespace resident
