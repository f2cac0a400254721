/*
 * Searches forward through string views. Trim and Split return views into the caller's text, which
 * must outlive them; ReplaceAll builds a new string.
 */
#include "engine/core/Text.h"

namespace engine {

std::string_view Trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    // A character other than white space exists here, so this search succeeds: for " ab " first is
    // 1 and last is 2, giving length 2.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    // The tail is added even when empty, so "a|" gives "a" and "", and an empty text gives one
    // empty part.
    parts.push_back(text.substr(start));
    return parts;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    // An empty pattern would be found at start without moving it on, and the loop would never end.
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size())
        out.append(text.substr(start, at - start)).append(to);
    out.append(text.substr(start));
    return out;
}

} // namespace engine
