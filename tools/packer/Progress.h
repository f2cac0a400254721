#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

namespace packer {

// Called after every step of a build with the steps done, the steps in all and what was just done.
using Progress = std::function<void(std::size_t done, std::size_t total, std::string_view step)>;

} // namespace packer
