#pragma once
// The two text helpers of the hot update's line formats ("path|md5", "md5|size").
#include <string_view>
#include <vector>

namespace resident::text_fields {

inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

inline std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kWhiteSpace) - first + 1);
}

// The fields between "|" separators; a text without one is a single field.
inline std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string_view::npos; start = bar + 1)
        fields.push_back(line.substr(start, bar - start));
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace resident::text_fields
