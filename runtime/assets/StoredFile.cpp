/*
 * Reads a file under either of two names and decodes images from the bytes. NamesOf sets the
 * order, the two readers try it directly or by URL, and the flag of the name that worked travels
 * with the bytes to tell DecodeImage whether to reverse them.
 */
#include "runtime/assets/StoredFile.h"

#include "engine/core/Text.h"
#include "engine/io/Files.h"
#include "engine/media/Texture2D.h"
#include "engine/net/UrlReader.h"

#include <algorithm>

namespace resident::stored_file {

Names NamesOf(const std::string& address, bool priorityLoadEncrypted, bool plainFirst) {
    const std::string reversed = address + std::string(kReversedSuffix);
    // For "a.png", priorityLoadEncrypted alone gives "a.png.txt", then "a.png"; with neither flag
    // the order is the opposite.
    const bool reversedFirst = priorityLoadEncrypted && !plainFirst;
    return {reversedFirst ? reversed : address, priorityLoadEncrypted ? address : reversed, reversedFirst,
            !priorityLoadEncrypted};
}

std::optional<std::vector<uint8_t>> ReadFileBytes(std::string address) {
    address = engine::ReplaceAll(engine::ReplaceAll(address, "file://", ""), "file:///", "");
    return engine::ReadFileBytes(address);
}

std::optional<Found> ReadEither(const Names& names) {
    if (auto bytes = ReadFileBytes(names.first))
        return Found{std::move(*bytes), names.firstReversed};
    if (auto bytes = ReadFileBytes(names.second))
        return Found{std::move(*bytes), names.secondReversed};
    return std::nullopt;
}

// The names are held by value across the waits, but found is a reference and must outlive the
// routine.
engine::Routine ReadEitherUrl(Names names, std::optional<Found>& found) {
    auto reader = std::make_unique<engine::UrlReader>(names.first);
    co_await *reader;
    bool reversed = names.firstReversed;
    if (!reader->error().empty()) {
        reader = std::make_unique<engine::UrlReader>(names.second);
        co_await *reader;
        reversed = names.secondReversed;
    }
    if (reader->error().empty())
        found = Found{reader->bytes(), reversed};
}

std::shared_ptr<engine::Texture2D> DecodeImage(std::vector<uint8_t> bytes, bool reversed, bool markNonReadable) {
    if (reversed)
        std::reverse(bytes.begin(), bytes.end());
    auto texture = std::make_shared<engine::Texture2D>(2, 2);
    if (!texture->LoadImage(bytes, markNonReadable))
        return nullptr;
    return texture;
}

} // namespace resident::stored_file
