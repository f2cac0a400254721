#pragma once
// The two text helpers of the hot update's line formats ("path|md5", "md5|size").
#include <string_view>
#include <vector>

namespace resident::text_fields {

inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

inline std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(kWhiteSpace) - first + 1);
}

// The fields between separators ("|" unless told), empty ones included; a text without one is a single field.
inline std::vector<std::string_view> Split(std::string_view line, char separator = '|') {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t at; (at = line.find(separator, start)) != std::string_view::npos; start = at + 1)
        fields.push_back(line.substr(start, at - start));
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace resident::text_fields
