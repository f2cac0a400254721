#pragma once
// Finding the outside programs the end-to-end tests run (nginx, Xvfb), which may not be installed.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The first executable of that name on PATH, else the first executable of `elsewhere`.
std::optional<std::filesystem::path> FindProgram(const std::string& name,
                                                 const std::vector<std::filesystem::path>& elsewhere = {});

} // namespace e2e
