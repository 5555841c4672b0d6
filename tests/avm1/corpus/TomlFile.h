#pragma once
// What of TOML a Ruffle test.toml uses: tables, keys (dotted or quoted)
// with strings, numbers, booleans and arrays of those as values. Values are
// found by their full key, "num_frames" or "approximations.epsilon";
// inline tables and arrays of tables are kept only as raw text.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corpus {

class TomlFile {
public:
    static TomlFile parse(const std::string& text);
    // An unreadable file reads as an empty one.
    static TomlFile read(const std::string& path);

    bool has(const std::string& key) const { return m_values.count(key) != 0; }
    std::optional<double> number(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    // An array of strings (a single string reads as one).
    std::vector<std::string> strings(const std::string& key) const;

private:
    std::map<std::string, std::string> m_values; // key -> the value as written
};

} // namespace corpus
