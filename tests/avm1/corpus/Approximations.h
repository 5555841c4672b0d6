#pragma once
// A Ruffle test's [approximations]: on a line that differs from Flash
// Player's, numbers may differ a little. A line that is a number as a whole
// is compared as one; otherwise the number_patterns regexes (their groups
// are the numbers) or, with bare_numbers, every number in the line; the text
// around them must match exactly.
#include <optional>
#include <string>
#include <vector>

namespace corpus {

struct Approximations {
    std::optional<double> epsilon;     // largest difference allowed
    std::optional<double> maxRelative; // ... or this fraction of the larger number
    std::vector<std::string> numberPatterns;
    bool bareNumbers = false;

    // Whether two numbers are close enough (NaN is close to NaN).
    bool close(double actual, double expected) const;
    // Whether the lines match under these approximations.
    bool linesMatch(const std::string& actual, const std::string& expected) const;
};

// A whole string read as a number, as Ruffle's harness reads one: decimal,
// with an optional sign and exponent, or inf, infinity and nan in any case.
std::optional<double> parseNumber(const std::string& text);

} // namespace corpus
