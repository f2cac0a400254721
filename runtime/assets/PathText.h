#pragma once
// Case folding of relative asset paths, shared by the bundle and resource managers.
#include <string>
#include <string_view>

namespace resident {

// ASCII letters in lower case; asset paths are ASCII.
std::string ToLower(std::string_view text);

} // namespace resident
