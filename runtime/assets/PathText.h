#pragma once
// Small text operations on relative asset paths, shared by the bundle and resource managers.
#include <string>
#include <string_view>
#include <vector>

namespace resident {

// ASCII letters in lower case; asset paths are ASCII.
std::string ToLower(std::string_view text);
// Every occurrence of `from` replaced by `to`, left to right, without looking at the replaced text again
// ("a///b" with "//" to "/" gives "a//b").
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// The parts between the separators, empty ones included.
std::vector<std::string> Split(std::string_view text, char separator);

} // namespace resident
