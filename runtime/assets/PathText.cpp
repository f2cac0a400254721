/*
 * Builds new strings from text views, leaving the input untouched.
 */
#include "runtime/assets/PathText.h"

namespace resident {

std::string ToLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty search text matches without advancing start, so the loop would never end.
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t start = 0;
    // The search resumes after each match and never looks inside the replacement: "aaa" with "aa"
    // to "b" gives "ba".
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size())
        out.append(text.substr(start, at - start)).append(to);
    out.append(text.substr(start));
    return out;
}

// Empty parts are kept: "a//b" split at '/' gives "a", "" and "b", and empty text gives one empty
// part.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        parts.emplace_back(text.substr(start, at - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

} // namespace resident
