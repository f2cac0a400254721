/*
 * Signs and checks content files by building one message from a fixed label, the file's path and
 * its bytes, and passing it to the engine's signature functions. Both directions share that
 * message builder, so any change to it invalidates signatures already made.
 */
#include "runtime/hotupdate/ContentSignature.h"

namespace resident {
namespace {

// A label of their own keeps these signatures apart from the code's, made with the same kind of key.
constexpr std::string_view kLabel = "resident content signature 1";

// The zero bytes mark where the path ends: without them path "a" with body "bc" and path "ab" with
// body "c" would give the same message.
std::string Message(std::string_view path, std::span<const std::uint8_t> body) {
    std::string message(kLabel);
    message += '\0';
    message += path;
    message += '\0';
    message.append(reinterpret_cast<const char*>(body.data()), body.size());
    return message;
}

// A view, not a copy: the string must outlive its use, as a temporary does within one call
// expression.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::array<std::uint8_t, 64> SignContent(const engine::PrivateKey& key, std::string_view path,
                                         std::span<const std::uint8_t> body) {
    return engine::Sign(key, Bytes(Message(path, body)));
}

bool VerifyContentSignature(const engine::PublicKey& key, std::string_view path, std::span<const std::uint8_t> body,
                            std::span<const std::uint8_t> signature, std::string* error) {
    auto fail = [&](const char* why) {
        if (error)
            *error = std::string(path) + ": " + why;
        return false;
    };
    if (signature.empty())
        return fail("no content signature");
    if (!engine::VerifySignature(key, Bytes(Message(path, body)), signature))
        return fail("the content signature does not verify");
    return true;
}

} // namespace resident
