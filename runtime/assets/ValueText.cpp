#include "runtime/assets/ValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace SQLiteExtension {
namespace {

constexpr const char* kNaN = "NaN";
constexpr const char* kInfinity = "Infinity";

// The general form: plain digits ("1234.5", "0.0001") when the decimal exponent is at least -4 and below
// plainDigits or the number of significant digits, so no zeros are padded on beyond that; otherwise one
// digit, the fraction and a signed exponent of at least two digits ("1.5E+20", "1E-05").
template <class F> std::string GeneralText(F value, int plainDigits) {
    if (std::isnan(value))
        return kNaN;
    if (std::isinf(value))
        return value > 0 ? kInfinity : std::string("-") + kInfinity;

    // Shortest round-trip digits, as d.ddde±x.
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    std::string out;
    if (sci.front() == '-') {
        out = "-";
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    std::copy_if(sci.begin(), sci.begin() + static_cast<std::ptrdiff_t>(e), std::back_inserter(digits),
                 [](char c) { return c != '.'; });
    std::string_view expText = sci.substr(e + 2);
    int exponent = 0;
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    if (sci[e + 1] == '-')
        exponent = -exponent;

    const int n = static_cast<int>(digits.size());
    if (exponent < -4 || exponent >= std::max(n, plainDigits)) {
        out += digits.front();
        if (n > 1)
            out += "." + digits.substr(1);
        std::string magnitude = std::to_string(std::abs(exponent));
        out += std::string(exponent < 0 ? "E-" : "E+") + (magnitude.size() < 2 ? "0" : "") + magnitude;
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (n <= exponent + 1) {
        out += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
    } else {
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        out += digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return out;
}

template <class T> constexpr const char* TypeName() {
    if constexpr (std::is_same_v<T, int>)
        return "a 32-bit integer";
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return "a 64-bit integer";
    else if constexpr (std::is_same_v<T, float>)
        return "a single precision number";
    else
        return "a double precision number";
}

} // namespace

std::string ToText(int value) {
    return std::to_string(value);
}
std::string ToText(std::int64_t value) {
    return std::to_string(value);
}
std::string ToText(bool value) {
    return value ? "1" : "0";
}
std::string ToText(float value) {
    // The 9 only sets where the exponent form begins; no digits are rounded away.
    return GeneralText(value, 9);
}
std::string ToText(double value) {
    return GeneralText(value, 15);
}

template <class T> T FromText(std::string_view text) {
    T value{};
    std::from_chars_result result;
    // The general format reads plain and exponent forms, as well as "NaN" and "Infinity".
    if constexpr (std::is_floating_point_v<T>)
        result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    else
        result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, trailing characters as in "12 ", and values out of range, such as
    // "3000000000" for int.
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size())
        throw ParseError("\"" + std::string(text) + "\" is not " + TypeName<T>());
    return value;
}

// The template's body is visible only here, so another type needs its own line to link.
template int FromText<int>(std::string_view);
template std::int64_t FromText<std::int64_t>(std::string_view);
template float FromText<float>(std::string_view);
template double FromText<double>(std::string_view);

} // namespace SQLiteExtension
