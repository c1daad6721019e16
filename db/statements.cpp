#include "db/statements.h"

#include <algorithm>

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

std::size_t lines_in(std::string_view s, std::size_t from, std::size_t to) {
    return static_cast<std::size_t>(std::count(s.begin() + static_cast<std::ptrdiff_t>(from),
                                               s.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
}

} // namespace

std::optional<Statement> StatementReader::next(SqlMode mode) {
    const std::string_view s = s_;
    const std::size_t n = s.size();
    std::size_t& i = i_;
    // The statement being read: where its code starts (npos: none yet),
    // where its last code character ends, and where its first character is.
    std::size_t code_begin = std::string_view::npos, code_end = 0, code_line = 0;
    // Inside a /*! */ comment: code, up to its */.
    bool in_code_comment = false;

    auto mark_code = [&](std::size_t from, std::size_t to) {
        if (code_begin == std::string_view::npos) {
            code_begin = from;
            code_line = line_;
        }
        code_end = to;
    };

    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            ++line_;
            ++i;
            at_line_start_ = true;
            continue;
        }
        if (is_blank(c)) {
            ++i;
            continue;
        }
        const bool line_start = at_line_start_;
        at_line_start_ = false;
        // A DELIMITER line, between statements only.
        if (line_start && code_begin == std::string_view::npos && (c == 'd' || c == 'D')) {
            std::size_t line_end = 0;
            if (delimiter_line(s, i, delimiter_, line_end)) {
                i = line_end;
                continue;
            }
        }
        // The delimiter, except inside a /*! */ comment.
        if (!in_code_comment && c == delimiter_[0] &&
            s.compare(i, delimiter_.size(), delimiter_) == 0) {
            i += delimiter_.size();
            if (code_begin != std::string_view::npos)
                return Statement{code_begin, code_end, i, code_line};
            continue;
        }
        if (in_code_comment && c == '*' && i + 1 < n && s[i + 1] == '/') {
            in_code_comment = false;
            mark_code(i, i + 2);
            i += 2;
            continue;
        }
        // Comments: not code, and no delimiter inside.
        if (line_comment_at(s, i)) {
            const std::size_t eol = s.find('\n', i);
            i = eol == std::string_view::npos ? n : eol;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            if (const std::size_t opener = code_comment_at(s, i); opener && !in_code_comment) {
                in_code_comment = true;
                mark_code(i, i + opener);
                i += opener;
                continue;
            }
            const std::size_t close = s.find("*/", i + 2);
            const std::size_t after = close == std::string_view::npos ? n : close + 2;
            line_ += lines_in(s, i, after);
            i = after;
            continue;
        }
        // Quoted text: no delimiter inside.
        if (c == '\'' || c == '"' || c == '`') {
            mark_code(i, i + 1); // on the line the quote opens on
            const std::size_t after = std::min(quoted_end(s, i + 1, c, mode), n);
            line_ += lines_in(s, i, after);
            i = after;
            code_end = i;
            continue;
        }
        mark_code(i, i + 1);
        ++i;
    }
    if (code_begin != std::string_view::npos)
        return Statement{code_begin, code_end, n, code_line};
    return std::nullopt;
}

std::vector<Statement> split_statements(std::string_view script, SqlMode mode) {
    std::vector<Statement> out;
    StatementReader reader(script);
    while (std::optional<Statement> statement = reader.next(mode))
        out.push_back(*statement);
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
