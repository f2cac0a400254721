#pragma once
// The text forms of typed values in the key-value store. Writer and reader use the same form whatever the
// locale: integers in decimal ("42", "-7"), booleans "1" and "0", floating numbers in the shortest general
// form that reads back to the same number ("0.5", "-3", "1E-05", "1E+09", "NaN", "Infinity").
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace SQLiteExtension {

// A stored text that is not a number of the type it is read as.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ToText(int value);
std::string ToText(std::int64_t value);
std::string ToText(bool value);
std::string ToText(float value);
std::string ToText(double value);

// The value of the whole text; throws ParseError when it isn't one number of type T. Defined for int,
// std::int64_t, float and double. A boolean is simply text == "1".
template <class T> T FromText(std::string_view text);

} // namespace SQLiteExtension
