/*
 * Turns a plain decimal text into one canonical spelling, so that equal values can be compared as
 * strings without the rounding a double would bring. The shape is checked first, and the later
 * steps rely on it.
 */
#include "actions/exact_decimal.h"

#include <algorithm>
#include <regex>

namespace velmo {

namespace {

constexpr std::size_t maximumDigits = 38;

bool isDigit(char character) { return character >= '0' && character <= '9'; }

}  // namespace

bool isPlainDecimalText(std::string_view text) {
    static const std::regex plainDecimal("^[+-]?[0-9]+(?:\\.[0-9]+)?$");
    return std::regex_match(text.begin(), text.end(), plainDecimal);
}

std::optional<std::string> exactDecimalValue(std::string_view text) {
    if (!isPlainDecimalText(text)) return std::nullopt;
    // Zeros that are stripped later count too: 38 zeros followed by a 7 make 39 digits and give no
    // value.
    if (static_cast<std::size_t>(std::count_if(text.begin(), text.end(), isDigit)) > maximumDigits) return std::nullopt;
    bool negative = text.front() == '-';
    if (text.front() == '-' || text.front() == '+') text.remove_prefix(1);
    std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // For "000" the search finds nothing and returns npos; the minimum clamps that to the length,
    // leaving an empty part that becomes "0".
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    fraction = fraction.substr(0, fraction.find_last_not_of('0') == std::string_view::npos ? 0 : fraction.find_last_not_of('0') + 1);
    std::string canonical = whole.empty() ? "0" : std::string(whole);
    if (!fraction.empty()) canonical += "." + std::string(fraction);
    // The sign returns last, once zero is recognisable: "-07.50" gives "-7.5", "-0.00" gives "0".
    if (negative && canonical != "0") canonical.insert(canonical.begin(), '-');
    return canonical;
}

}  // namespace velmo
