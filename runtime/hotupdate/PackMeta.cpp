/*
 * Names packs and converts between ZipMeta and its "md5|size" text, checking the field count and
 * the size but not the digest's characters.
 */
#include "runtime/hotupdate/PackMeta.h"

#include "engine/core/Text.h"

#include <charconv>

namespace resident {

using engine::Trim;

std::string PackName(std::string_view app, DownloadFileEnum kind) {
    switch (kind) {
    case BytesFile:
        return std::string(app) + "bytes.zip";
    case RawFile:
        return std::string(app) + "raw.zip";
    case ABFile:
        break;
    }
    return std::string(app) + ".zip";
}

std::string BuiltInPackName(DownloadFileEnum kind) {
    if (kind == BytesFile)
        return "bytes.zip";
    return PackName(kMainApp, kind);
}

std::optional<ZipMeta> ParseZipMeta(std::string_view text) {
    text = Trim(text);
    const auto fields = engine::Split(text, '|');
    if (text.empty() || fields.size() != 2)
        return std::nullopt;
    const std::string_view size = Trim(fields[1]);
    ZipMeta meta{std::string(fields[0]), 0};
    const auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), meta.size);
    // The whole field must be consumed: "12x" stops at the x and is refused. 2147483648 sets an
    // out-of-range error, while "-5" parses and is caught by the sign test.
    if (size.empty() || ec != std::errc() || end != size.data() + size.size() || meta.size < 0)
        return std::nullopt;
    return meta;
}

std::string ZipMetaText(const ZipMeta& meta) {
    return meta.md5 + "|" + std::to_string(meta.size);
}

} // namespace resident
