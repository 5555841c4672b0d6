/*
 * Writes two lists of lines as one unified diff, in two passes. The first merges both lists into a
 * sequence of kept, removed and added lines, each with its place in both lists; the second cuts
 * that sequence into hunks and takes the numbers in their headers from those places. Which lines
 * are equal is for the caller's function to say, so kept lines need not be the same text.
 */
#include "UnifiedDiff.h"

#include <algorithm>
#include <cstdint>

namespace corpus {

namespace {

struct Op {
    char kind;               // ' ', '-' or '+'
    size_t expected, actual; // line indexes before the op
};

// The edit script: common ends kept, the middle by longest common
// subsequence (all of it replaced when it is too long to compare line by line).
std::vector<Op> editScript(const std::vector<std::string>& e, const std::vector<std::string>& a,
                           const UnifiedDiff::Same& same) {
    size_t head = 0;
    while (head < e.size() && head < a.size() && same(a[head], e[head]))
        ++head;
    // Lines already taken by the head are out of reach: for "x" against "x", "x" the head takes
    // one and the tail none, so no line is used twice.
    size_t tail = 0;
    while (tail < e.size() - head && tail < a.size() - head &&
           same(a[a.size() - 1 - tail], e[e.size() - 1 - tail]))
        ++tail;
    const size_t n = e.size() - head - tail, m = a.size() - head - tail;
    std::vector<Op> ops;
    for (size_t i = 0; i < head; ++i)
        ops.push_back({' ', i, i});
    // At the limit, 2000 by 2000 lines, the table takes about 16 MB.
    if (n * m <= 4'000'000) {
        // lcs[i][j]: longest common run of e[head+i..] and a[head+j..].
        std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
        // The extra last row and column stay 0, so looking at i + 1 or j + 1 needs no bounds
        // check.
        auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
        for (size_t i = n; i-- > 0;)
            for (size_t j = m; j-- > 0;)
                at(i, j) = same(a[head + j], e[head + i]) ? at(i + 1, j + 1) + 1
                                                          : std::max(at(i + 1, j), at(i, j + 1));
        size_t i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && same(a[head + j], e[head + i])) {
                ops.push_back({' ', head + i++, head + j++});
            } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
                // On a tie the removal goes first, so a changed line shows as - and then +.
                ops.push_back({'-', head + i++, head + j});
            } else {
                ops.push_back({'+', head + i, head + j++});
            }
        }
    } else {
        for (size_t i = 0; i < n; ++i)
            ops.push_back({'-', head + i, head});
        for (size_t j = 0; j < m; ++j)
            ops.push_back({'+', head + n, head + j});
    }
    for (size_t k = 0; k < tail; ++k)
        ops.push_back({' ', head + n + k, head + m + k});
    return ops;
}

} // namespace

std::string UnifiedDiff::of(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                            const Same& same, int context) {
    const std::vector<Op> ops = editScript(expected, actual, same);
    std::string out = "--- expected\n+++ traced\n";
    const size_t c = static_cast<size_t>(std::max(context, 0));
    size_t k = 0;
    while (k < ops.size()) {
        // The next change, and the hunk around it: changes closer than two
        // contexts from each other share one.
        while (k < ops.size() && ops[k].kind == ' ')
            ++k;
        if (k == ops.size()) break;
        const size_t start = k >= c ? k - c : 0;
        size_t end = k;
        for (size_t quiet = 0; end < ops.size(); ++end) {
            quiet = ops[end].kind == ' ' ? quiet + 1 : 0;
            // With a context of 3, six kept lines between two changes leave them in one hunk and
            // seven part them. The next hunk then starts beyond the end of this one, so no line is
            // printed twice.
            if (quiet > 2 * c) break;
        }
        // Keep only `context` quiet lines after the last change.
        size_t last = end;
        while (last > start && ops[last - 1].kind == ' ')
            --last;
        end = std::min(ops.size(), last + c);
        size_t eCount = 0, aCount = 0;
        for (size_t i = start; i < end; ++i) {
            eCount += ops[i].kind != '+';
            aCount += ops[i].kind != '-';
        }
        // Lines count from 1, but a side without lines in the hunk names the line before it: one
        // line traced where none was expected gives "-0,0 +1,1".
        const size_t eStart = ops[start].expected + (eCount ? 1 : 0);
        const size_t aStart = ops[start].actual + (aCount ? 1 : 0);
        out += "@@ -" + std::to_string(eStart) + "," + std::to_string(eCount) + " +" +
               std::to_string(aStart) + "," + std::to_string(aCount) + " @@\n";
        for (size_t i = start; i < end; ++i) {
            const Op& op = ops[i];
            out += op.kind;
            // A kept line is printed as expected, even if the traced one is only approximately
            // equal.
            out += op.kind == '+' ? actual[op.actual] : expected[op.expected];
            out += '\n';
        }
        k = end;
    }
    return out;
}

} // namespace corpus
