#pragma once
// Small text helpers shared by every layer: trimming, splitting on one character and replacing.
//
//   engine::Trim("  a b \r\n")            -> "a b"
//   engine::Split("path|md5", '|')        -> {"path", "md5"}
//   engine::ReplaceAll("a//b", "//", "/") -> "a/b"
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Without the white space (space, tab, CR, LF, vertical tab, form feed) at either end.
std::string_view Trim(std::string_view text);
// The parts between the separators, empty ones included; a text without one is a single part. The parts
// point into text.
std::vector<std::string_view> Split(std::string_view text, char separator);
// Every occurrence of `from` replaced by `to`, left to right, without looking at the replaced text again
// ("a///b" with "//" to "/" gives "a//b"). An empty `from` changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

} // namespace engine
