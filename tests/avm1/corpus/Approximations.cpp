/*
 * Decides whether a traced line agrees with the expected one when numbers may differ slightly.
 * linesMatch goes from the plainest test to the loosest: equal text, both lines as whole numbers,
 * the first pattern found in both, then bare numbers. For the last two, split cuts each line into
 * numbers and remaining text, and numbersClose wants the text equal and the numbers close pair by
 * pair. parseNumber reads each number and close holds the tolerance rule.
 */
#include "Approximations.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace corpus {

namespace {

// The numbers a pattern captures in a line (its groups, or the whole match
// when it has none), and the line with every match cut out.
struct Split {
    std::vector<QString> numbers;
    QString rest;
};

// Cuts out whole matches, not just their groups: with the pattern x=(\d+), the line "x=12;" gives
// the number "12" and the rest ";", so "x=" is not compared as text.
Split split(const QRegularExpression& re, const QString& line) {
    Split out;
    qsizetype at = 0;
    auto it = re.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // An empty match holds no number, so a pattern that can match nothing adds no entries.
        if (m.capturedLength(0) == 0) continue;
        out.rest += line.mid(at, m.capturedStart(0) - at);
        at = m.capturedEnd(0);
        if (re.captureCount() == 0) {
            out.numbers.push_back(m.captured(0));
        } else {
            // A group that took no part in the match adds an empty string, which parseNumber
            // refuses, so the lines then count as different.
            for (int g = 1; g <= re.captureCount(); ++g)
                out.numbers.push_back(m.captured(g));
        }
    }
    out.rest += line.mid(at);
    return out;
}

bool numbersClose(const Approximations& a, const Split& actual, const Split& expected) {
    // The loop indexes both lists by the size of the first, so the counts must agree before it
    // starts.
    if (actual.rest != expected.rest || actual.numbers.size() != expected.numbers.size()) return false;
    for (size_t i = 0; i < actual.numbers.size(); ++i) {
        const auto x = parseNumber(actual.numbers[i].toStdString());
        const auto y = parseNumber(expected.numbers[i].toStdString());
        if (!x || !y || !a.close(*x, *y)) return false;
    }
    return true;
}

} // namespace

std::optional<double> parseNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
    const bool negative = text[0] == '-';
    std::string word = text.substr(at);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    if (word == "inf" || word == "infinity") return negative ? -INFINITY : INFINITY;
    if (word == "nan") return NAN;
    // Digits, at most one point, then an optional exponent: no hex, no
    // spaces, which strtod would take.
    bool digits = false, point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    // "5." and ".5" pass with one digit on either side; "-" and "." stop here.
    if (!digits) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == start) return std::nullopt;
    }
    // Anything left over makes it no number: "12px" stops at the p.
    if (at != text.size()) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

bool Approximations::close(double actual, double expected) const {
    if (std::isnan(actual) && std::isnan(expected)) return true;
    // Equal infinities have to pass here, because their difference is NaN and would fail both
    // comparisons below.
    if (actual == expected) return true;
    const double difference = std::fabs(actual - expected);
    // Either tolerance is enough. With maxRelative 0.01, 100 and 100.5 differ by 0.5, which is
    // within 100.5 * 0.01 = 1.005.
    if (difference <= epsilon.value_or(DBL_EPSILON)) return true;
    return maxRelative && difference <= std::max(std::fabs(actual), std::fabs(expected)) * *maxRelative;
}

bool Approximations::linesMatch(const std::string& actual, const std::string& expected) const {
    if (actual == expected) return true;
    const auto x = parseNumber(actual), y = parseNumber(expected);
    // Two whole numbers are settled here; the patterns get no second say when close refuses them.
    if (x && y) return close(*x, *y);
    const QString a = QString::fromStdString(actual), e = QString::fromStdString(expected);
    for (const std::string& pattern : numberPatterns) {
        const QRegularExpression re(QString::fromStdString(pattern));
        if (!re.isValid() || !re.match(a).hasMatch() || !re.match(e).hasMatch()) continue;
        // The first pattern found in both lines decides.
        return numbersClose(*this, split(re, a), split(re, e));
    }
    if (!bareNumbers) return false;
    static const QRegularExpression number(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[-+]?Infinity|NaN)");
    return numbersClose(*this, split(number, a), split(number, e));
}

} // namespace corpus
