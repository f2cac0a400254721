#pragma once
// How the resource manager finds a stored file: a plain file, or an image kept with its bytes in reverse
// order under its name + ".txt", read directly from disk or through the URL reader. Internal to ResManager.
#include "engine/core/Routine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class Texture2D;
}

namespace resident::stored_file {

inline constexpr std::string_view kReversedSuffix = ".txt";

// The two names a file may be stored under, in the order they are tried: the reversed ".txt" file first
// when priorityLoadEncrypted is set, else the plain one. plainFirst (atlas descriptions) tries the plain
// name first either way.
struct Names {
    std::string first, second;
    bool firstReversed, secondReversed;
};
Names NamesOf(const std::string& address, bool priorityLoadEncrypted, bool plainFirst = false);

struct Found {
    std::vector<uint8_t> bytes;
    bool reversed = false; // read under the ".txt" name: an image's bytes are still reversed
};

// All bytes of the file at the address ("file://" removed); nothing for a missing or unreadable file.
std::optional<std::vector<uint8_t>> ReadFileBytes(std::string address);
// The first of the two names that reads directly.
std::optional<Found> ReadEither(const Names& names);
// The first of the two names the URL reader reads, waiting frame by frame; found stays empty when neither.
engine::Routine ReadEitherUrl(Names names, std::optional<Found>& found);

// A PNG or JPEG decoded into a new texture, reversing the bytes first when asked; null when they are no
// image.
std::shared_ptr<engine::Texture2D> DecodeImage(std::vector<uint8_t> bytes, bool reversed, bool markNonReadable);

} // namespace resident::stored_file
