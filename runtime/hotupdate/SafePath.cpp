/*
 * Judges relative paths by cutting them into components and testing them one by one. Both path
 * functions first turn away what Absolute matches, then hand a visitor to EachComponent, which
 * stops at the first refusal. IsSafeRelativePath just answers yes or no, while NormalRelativePath
 * also rebuilds the path as it goes.
 */
#include "runtime/hotupdate/SafePath.h"

namespace resident {
namespace {

constexpr std::string_view kSeparators = "/\\";

// Calls visit(component) for each component between separators, empty ones included.
template <typename Visit> bool EachComponent(std::string_view path, Visit visit) {
    // "a/" is visited as "a", then as an empty part with the last flag set, which tells a trailing
    // separator from the empty part inside "a//b".
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find_first_of(kSeparators, start);
        if (!visit(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                   end == std::string_view::npos))
            return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

bool Absolute(std::string_view path) {
    return path.empty() || kSeparators.find(path.front()) != std::string_view::npos ||
           path.find('\0') != std::string_view::npos;
}

} // namespace

bool IsSafeName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of(kSeparators) == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool IsSafeRelativePath(std::string_view path) {
    if (Absolute(path)) return false;
    return EachComponent(path, [](std::string_view part, bool last) { return IsSafeName(part) || (last && part.empty()); });
}

std::optional<std::string> NormalRelativePath(std::string_view path) {
    if (Absolute(path)) return std::nullopt;
    std::string normal;
    const bool safe = EachComponent(path, [&normal](std::string_view part, bool) {
        if (part.empty() || part == ".") return true;
        // Refused even where the result would stay below the folder, as in "a/../b": nothing is
        // resolved.
        if (part == "..") return false;
        if (!normal.empty()) normal += '/';
        normal += part;
        return true;
    });
    if (!safe || normal.empty()) return std::nullopt;
    return normal;
}

} // namespace resident
