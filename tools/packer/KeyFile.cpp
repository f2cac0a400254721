/*
 * Loads a signing key from a text file, putting the file's name into the error text of either
 * failure.
 */
#include "tools/packer/KeyFile.h"

#include "engine/io/Files.h"

#include <string_view>

namespace packer {

std::optional<engine::PrivateKey> ReadPrivateKeyFile(const std::filesystem::path& file, std::string* error) {
    const auto text = engine::ReadFile(file, error);
    if (!text) {
        *error = file.string() + ": " + *error;
        return std::nullopt;
    }
    std::string_view hex = *text;
    // Trailing blanks and line breaks go before parsing, so the line break at the file's end does
    // no harm.
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ' || hex.back() == '\t'))
        hex.remove_suffix(1);
    auto key = engine::ParsePrivateKey(hex);
    if (!key)
        *error = file.string() + " holds no private key (64 hexadecimal digits)";
    return key;
}

} // namespace packer
