/*
 * Turns the outcome of a played movie into a verdict. The way the movie ended is looked at first;
 * only one that played has its trace compared, byte for byte or by Ruffle's looser reading, with
 * approximate equality of lines as a second chance. A mismatch is put in words from both sides
 * split into lines, at the first pair that differs. The same line readers and equality serve
 * callers that print a diff, so a reason and a diff speak of the same lines.
 */
#include "TraceCheck.h"

#include <csignal>
#include <cstring>

namespace corpus {

namespace {

// A break ends a line and does not open another: "a\nb" and "a\nb\n" both give two lines, "\n"
// gives one empty line and empty text gives none.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Ruffle's reading of a trace: CR LF as LF, line breaks at the end ignored.
std::string rufflePlain(std::string text, bool crlf) {
    // Only a CR directly before an LF goes: "a\r\r\nb" becomes "a\r\nb", and a CR at the very end
    // stays.
    if (crlf) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
        text = std::move(out);
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The lines "a" and "b" become "a\nb\n" with a break after each, "a\nb" without.
std::string joined(const std::vector<std::string>& lines, bool breakAfterEach) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i && !breakAfterEach) out += '\n';
        out += lines[i];
        if (breakAfterEach) out += '\n';
    }
    return out;
}

// The gist of a sanitizer's report, without paths: "AddressSanitizer:
// heap-use-after-free", "runtime error: signed integer overflow".
std::string sanitizerGist(const std::string& errorOutput) {
    for (const char* tool : {"ERROR: AddressSanitizer: ", "ERROR: LeakSanitizer: "}) {
        const size_t at = errorOutput.find(tool);
        if (at == std::string::npos) continue;
        const size_t start = at + std::strlen("ERROR: ");
        // The search for the end starts behind the whole prefix, because the prefix has a space of
        // its own after the tool's name and the gist would stop there.
        const size_t end =
            errorOutput.find_first_of(" \n", start + std::strlen(tool) - std::strlen("ERROR: "));
        return errorOutput.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    const size_t ub = errorOutput.find("runtime error: ");
    if (ub != std::string::npos) {
        const size_t end = errorOutput.find_first_of(":\n", ub + std::strlen("runtime error: "));
        return errorOutput.substr(ub, end == std::string::npos ? std::string::npos : end - ub);
    }
    return {};
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is none.
size_t utf8Length(const std::string& s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
    // byte in the lead's place gives 0.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string counts as none, which also keeps the loop below
    // inside the string.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    return n;
}

} // namespace

std::vector<std::string> TraceCheck::expectedLines(const CorpusTest& test) {
    if (test.rule == CorpusTest::Rule::Bytes) return splitLines(test.expected);
    return splitLines(rufflePlain(test.expected, true));
}

// Joining and splitting again is not a detour: a traced line that holds a line break becomes two
// lines here, as it does in the expected text. CR LF is folded on the expected side only.
std::vector<std::string> TraceCheck::actualLines(const CorpusTest& test, const Outcome& outcome) {
    if (test.rule == CorpusTest::Rule::Bytes) return splitLines(joined(outcome.lines, true));
    return splitLines(rufflePlain(joined(outcome.lines, false), false));
}

TraceCheck::LineEquality TraceCheck::lineEquality(const CorpusTest& test) {
    if (test.approximations) {
        // The function keeps its own copy of the approximations, so it does not depend on the test
        // staying alive.
        const Approximations a = *test.approximations;
        return [a](const std::string& actual, const std::string& expected) {
            return a.linesMatch(actual, expected);
        };
    }
    return [](const std::string& actual, const std::string& expected) { return actual == expected; };
}

Verdict TraceCheck::judge(const CorpusTest& test, const Outcome& outcome) {
    switch (outcome.end) {
    case Outcome::End::NotLoaded:
        return {false, "does not load: " + outcome.error};
    case Outcome::End::TimedOut:
        return {false, "times out"};
    case Outcome::End::Crashed:
    case Outcome::End::Exited: {
        // A sanitizer's report says more than the status or signal the process ended with, so it
        // is looked for first.
        const std::string gist = sanitizerGist(outcome.errorOutput);
        if (!gist.empty()) return {false, "stops on a sanitizer's report (" + gist + ")"};
        if (outcome.end == Outcome::End::Exited)
            return {false, "exits with status " + std::to_string(outcome.code) + " before its end"};
        // The name comes without its "SIG" and is null for a number that has none: 11 reads
        // "signal 11, SIGSEGV" on Linux.
        const char* name = sigabbrev_np(outcome.code);
        return {false, "crashes (signal " + std::to_string(outcome.code) +
                           (name ? std::string(", SIG") + name : "") + ")"};
    }
    case Outcome::End::Played:
        break;
    }
    bool matches = false;
    if (test.rule == CorpusTest::Rule::Bytes) {
        matches = joined(outcome.lines, true) == test.expected;
    } else {
        matches = rufflePlain(joined(outcome.lines, false), false) == rufflePlain(test.expected, true);
        if (!matches && test.approximations) {
            const auto expected = expectedLines(test), actual = actualLines(test, outcome);
            // The counts must agree before lines are paired, since the loop indexes both sides
            // with the same i.
            matches = expected.size() == actual.size();
            for (size_t i = 0; matches && i < expected.size(); ++i)
                matches = test.approximations->linesMatch(actual[i], expected[i]);
        }
    }
    if (matches) return {true, {}};
    // Asked only after the comparison: a cut trace that equals the expected text has already
    // matched.
    if (outcome.cut)
        return {false, "traces without end (cut after " + std::to_string(outcome.lines.size()) + " lines)"};
    return {false, describe(expectedLines(test), actualLines(test, outcome), lineEquality(test))};
}

std::string TraceCheck::describe(const std::vector<std::string>& expected,
                                 const std::vector<std::string>& actual, const LineEquality& same) {
    auto lines = [](size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); };
    if (actual.empty())
        return expected.empty() ? "differs in line breaks"
                                : "no output (expected " + lines(expected.size()) + ")";
    if (expected.empty()) return "expected no output, got " + lines(actual.size()) + ": " + quote(actual[0]);
    const size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; ++i)
        if (!same(actual[i], expected[i]))
            return "line " + std::to_string(i + 1) + ": expected " + quote(expected[i]) + " got " +
                   quote(actual[i]);
    if (actual.size() < expected.size())
        return "stops after " + std::to_string(actual.size()) + " of " + lines(expected.size());
    if (actual.size() > expected.size())
        return lines(actual.size() - expected.size()) + " more after the expected " +
               std::to_string(expected.size()) + ": " + quote(actual[expected.size()]);
    // Reached when all lines agree, as by the byte rule for an expected "a" and a traced "a\n",
    // which both split into one line.
    return "differs in line breaks";
}

std::string TraceCheck::quote(const std::string& line, size_t maxChars) {
    std::string out = "\"";
    size_t chars = 0;
    for (size_t i = 0; i < line.size();) {
        // maxChars counts characters of the line, not bytes or escapes, so the result can be
        // longer. Testing before each character leaves a line of exactly maxChars without the
        // dots.
        if (chars == maxChars) {
            out += "...";
            break;
        }
        const auto c = static_cast<unsigned char>(line[i]);
        const size_t n = utf8Length(line, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (n == 0 || c < 0x20 || c == 0x7f) {
            // An invalid byte is escaped alone and reading resumes at the next one: a lone 0xE9
            // gives \xe9.
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out.append(line, i, n);
            i += n;
            ++chars;
            continue;
        }
        ++i;
        ++chars;
    }
    return out + "\"";
}

} // namespace corpus
