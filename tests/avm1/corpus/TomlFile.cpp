/*
 * Reads a subset of TOML into a flat map from dotted key to the value's raw text. parse() goes
 * line by line, carrying the current table name and any array still open, and the typed getters
 * decode a value when asked, giving an empty result for a missing key or another type.
 * readString() is the shared scanner: the searches for comments, brackets and equals signs step
 * over strings with it, so such characters inside quotes are not taken for syntax.
 */
#include "TomlFile.h"

#include <QFile>

#include <cstdlib>

namespace corpus {

namespace {

std::string trim(const std::string& s) {
    // The carriage return is included because parse() splits at LF only, so lines of a CR LF file
    // still end in one.
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Reads a string at s[at] ('...' literal, "..." with escapes); moves at
// past it.
std::optional<std::string> readString(const std::string& s, size_t& at) {
    // The caller must have checked that s[at] is a quote; the same character has to close the
    // string.
    const char quote = s[at++];
    std::string out;
    while (at < s.size() && s[at] != quote) {
        char c = s[at++];
        if (quote == '"' && c == '\\' && at < s.size()) {
            c = s[at++];
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 't':
                c = '\t';
                break;
            case 'r':
                c = '\r';
                break;
            default:
                break; // \\ and \" stand for themselves
            }
        }
        out += c;
    }
    // The text ended before the closing quote.
    if (at >= s.size()) return std::nullopt;
    ++at;
    return out;
}

// The line without its comment (a # outside strings).
std::string withoutComment(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#') return line.substr(0, i);
        if (line[i] == '"' || line[i] == '\'') {
            size_t at = i;
            if (!readString(line, at)) return line;
            // One back, as the loop's own step then lands just past the string.
            i = at - 1;
        }
    }
    return line;
}

// A key as written ("a.b", "'x y'.c") in its plain dotted form.
std::string plainKey(const std::string& written) {
    std::string out;
    size_t at = 0;
    const std::string s = trim(written);
    while (at < s.size()) {
        if (s[at] == '"' || s[at] == '\'') {
            if (auto piece = readString(s, at))
                out += *piece;
            else
                return s;
        } else if (s[at] == ' ' || s[at] == '\t') {
            ++at;
        } else {
            out += s[at++];
        }
    }
    return out;
}

// Brackets still open at the end of a value (an array over several lines).
int openBrackets(const std::string& s) {
    int depth = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"' || s[i] == '\'') {
            size_t at = i;
            if (!readString(s, at)) break;
            i = at - 1;
        } else if (s[i] == '[' || s[i] == '{') {
            ++depth;
        } else if (s[i] == ']' || s[i] == '}') {
            --depth;
        }
    }
    // More than zero means that the value goes on in the next line.
    return depth;
}

} // namespace

TomlFile TomlFile::parse(const std::string& text) {
    TomlFile file;
    std::string table;
    std::string pendingKey, pendingValue;
    size_t start = 0;
    // Using <= also takes a last line without a line break; start then moves past the end and
    // stops the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(withoutComment(text.substr(start, end - start)));
        start = end + 1;
        // Checked before the tests for an empty line or a table, since a line inside an open array
        // may be blank or begin with a bracket.
        if (!pendingKey.empty()) {
            // Joining on one line is possible because each line has already lost its comment,
            // which would otherwise swallow the rest.
            pendingValue += ' ' + line;
            if (openBrackets(pendingValue) <= 0) {
                file.m_values[pendingKey] = pendingValue;
                pendingKey.clear();
            }
            continue;
        }
        if (line.empty()) continue;
        if (line[0] == '[') {
            // [[name]] is read like [name], with the name starting one character later.
            const bool arrayOfTables = line.size() > 1 && line[1] == '[';
            const size_t open = arrayOfTables ? 2 : 1;
            const size_t close = line.find(']', open);
            table =
                plainKey(line.substr(open, close == std::string::npos ? std::string::npos : close - open));
            continue;
        }
        // Looks for the first equals sign outside quotes, as a quoted key may contain one.
        size_t eq = std::string::npos;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '"' || line[i] == '\'') {
                size_t at = i;
                if (!readString(line, at)) break;
                i = at - 1;
            } else if (line[i] == '=') {
                eq = i;
                break;
            }
        }
        if (eq == std::string::npos) continue;
        // Under [subtests.fp9], output_path becomes "subtests.fp9.output_path"; keys before the
        // first table have no prefix.
        const std::string key = (table.empty() ? "" : table + ".") + plainKey(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (openBrackets(value) > 0) {
            pendingKey = key;
            pendingValue = value;
        } else {
            file.m_values[key] = value;
        }
    }
    return file;
}

TomlFile TomlFile::read(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // A file that can't be opened reads like an empty one: every lookup finds nothing.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return parse(f.readAll().toStdString());
}

std::optional<double> TomlFile::number(const std::string& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    std::string digits;
    for (char c : it->second)
        if (c != '_') digits += c;
    char* end = nullptr;
    const double value = std::strtod(digits.c_str(), &end);
    // The whole value must be a number: "60" is one, while "60x", a quoted string or an empty
    // value is not.
    if (end == digits.c_str() || *end) return std::nullopt;
    return value;
}

std::optional<bool> TomlFile::boolean(const std::string& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end() || (it->second != "true" && it->second != "false")) return std::nullopt;
    return it->second == "true";
}

std::optional<std::string> TomlFile::string(const std::string& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end() || it->second.empty() || (it->second[0] != '"' && it->second[0] != '\''))
        return {};
    size_t at = 0;
    return readString(it->second, at);
}

std::vector<std::string> TomlFile::strings(const std::string& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end()) return {};
    const std::string& s = it->second;
    if (s.empty() || s[0] != '[') {
        // A single string counts as a list of one.
        if (auto one = string(key)) return {*one};
        return {};
    }
    std::vector<std::string> out;
    // Picks out the quoted items and passes over everything between them, so commas, blanks and
    // other values need no handling. An unclosed string ends the list but keeps the items before
    // it.
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i] == '"' || s[i] == '\'') {
            size_t at = i;
            auto item = readString(s, at);
            if (!item) break;
            out.push_back(*item);
            i = at - 1;
        }
    }
    return out;
}

} // namespace corpus
