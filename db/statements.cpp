#include "db/statements.h"

#include <algorithm>
#include <cstring>

namespace sqlpane::db {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool equals_word(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[at + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Reads a "DELIMITER xx" line starting at `at` (a line's first non-blank
// character); the new delimiter, and where the line ends. False when the
// line is not one.
bool delimiter_line(std::string_view s, std::size_t at, std::string& delimiter,
                    std::size_t& line_end) {
    constexpr std::string_view word = "delimiter";
    if (!equals_word(s, at, word))
        return false;
    std::size_t i = at + word.size();
    if (i >= s.size() || (s[i] != ' ' && s[i] != '\t'))
        return false;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    std::size_t j = i;
    while (j < s.size() && !is_blank(s[j]))
        ++j;
    if (j == i)
        return false;
    delimiter.assign(s.substr(i, j - i));
    line_end = s.find('\n', j);
    if (line_end == std::string_view::npos)
        line_end = s.size();
    return true;
}

} // namespace

std::vector<Statement> split_statements(std::string_view s) {
    std::vector<Statement> out;
    std::string delimiter = ";";
    const std::size_t n = s.size();
    std::size_t i = 0, line = 0;
    // The statement being read: where its code starts (npos: none yet),
    // where its last code character ends, and where its first character is.
    std::size_t code_begin = std::string_view::npos, code_end = 0, code_line = 0;
    bool at_line_start = true;

    auto finish = [&](std::size_t stop) {
        if (code_begin != std::string_view::npos)
            out.push_back({code_begin, code_end, stop, code_line});
        code_begin = std::string_view::npos;
    };
    auto mark_code = [&](std::size_t from, std::size_t to) {
        if (code_begin == std::string_view::npos) {
            code_begin = from;
            code_line = line;
        }
        code_end = to;
    };

    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            at_line_start = true;
            continue;
        }
        if (is_blank(c)) {
            ++i;
            continue;
        }
        const bool line_start = at_line_start;
        at_line_start = false;
        // A DELIMITER line, between statements only.
        if (line_start && code_begin == std::string_view::npos && (c == 'd' || c == 'D')) {
            std::size_t line_end = 0;
            if (delimiter_line(s, i, delimiter, line_end)) {
                i = line_end;
                continue;
            }
        }
        // The delimiter.
        if (c == delimiter[0] && s.compare(i, delimiter.size(), delimiter) == 0) {
            i += delimiter.size();
            finish(i);
            continue;
        }
        // Comments: not code, and no delimiter inside.
        if (c == '#' ||
            (c == '-' && i + 1 < n && s[i + 1] == '-' && (i + 2 >= n || is_blank(s[i + 2])))) {
            const std::size_t eol = s.find('\n', i);
            i = eol == std::string_view::npos ? n : eol;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const std::size_t close = s.find("*/", i + 2);
            const std::size_t after = close == std::string_view::npos ? n : close + 2;
            // A /*! … */ comment is code to the server.
            if (i + 2 < n && s[i + 2] == '!')
                mark_code(i, after);
            line += static_cast<std::size_t>(
                std::count(s.begin() + static_cast<std::ptrdiff_t>(i),
                           s.begin() + static_cast<std::ptrdiff_t>(after), '\n'));
            i = after;
            continue;
        }
        // Quoted text: no delimiter inside.
        if (c == '\'' || c == '"' || c == '`') {
            mark_code(i, i + 1); // on the line the quote opens on
            ++i;
            while (i < n) {
                if (s[i] == '\\' && c != '`' && i + 1 < n) {
                    if (s[i + 1] == '\n')
                        ++line;
                    i += 2;
                    continue;
                }
                if (s[i] == '\n')
                    ++line;
                if (s[i++] == c)
                    break;
            }
            code_end = i;
            continue;
        }
        mark_code(i, i + 1);
        ++i;
    }
    finish(n);
    return out;
}

const Statement* statement_at(const std::vector<Statement>& statements, std::size_t cursor) {
    // The first statement that stops at or after the cursor.
    const auto it =
        std::lower_bound(statements.begin(), statements.end(), cursor,
                         [](const Statement& st, std::size_t at) { return st.stop < at; });
    if (it == statements.end() || cursor < it->begin)
        return nullptr;
    return &*it;
}

} // namespace sqlpane::db
