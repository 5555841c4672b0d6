#pragma once
// The difference of two outputs as a unified diff: hunks of removed (-,
// expected) and added (+, traced) lines with a few lines of context.
#include <functional>
#include <string>
#include <vector>

namespace corpus {

class UnifiedDiff {
public:
    using Same = std::function<bool(const std::string& actual, const std::string& expected)>;
    static std::string of(const std::vector<std::string>& expected, const std::vector<std::string>& actual,
                          const Same& same, int context = 3);
};

} // namespace corpus
