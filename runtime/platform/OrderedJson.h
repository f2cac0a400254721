#pragma once
// JSON text from outside read into the member-order-keeping JSON type of the utilities (UtilFiles, UtilGame).
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace resident {

// Deeper nesting is refused: the ordered type copies a member's whole subtree, recursively, each time its
// object grows, so a few kilobytes of "[" would run the stack out.
inline constexpr int kMaxJsonDepth = 128;

// The value of the text; a discarded value, with the reason in *error, for text that is not JSON or nests
// deeper than kMaxJsonDepth.
nlohmann::ordered_json ParseOrderedJson(std::string_view text, std::string* error = nullptr);

} // namespace resident
