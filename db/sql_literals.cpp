#include "db/sql_literals.h"

#include <mysql.h>

#include <algorithm>
#include <array>

namespace sqlpane::db {
namespace {

void append_hex(std::string& out, std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
}

// The length of each character of `bytes` in `charset`, given to `each`
// with its offset; false at the first byte that is not a whole character.
// A set the client library does not know is read as one byte a character
// only when ascii_safe() says that cannot mislead.
template <class Each>
bool for_each_character(std::string_view bytes, std::string_view charset, Each each) {
    const std::string name(charset);
    const MARIADB_CHARSET_INFO* info = mariadb_get_charset_by_name(name.c_str());
    if (!info) {
        if (!ascii_safe(charset))
            return false;
        for (std::size_t at = 0; at < bytes.size(); ++at)
            each(at, std::size_t{1});
        return true;
    }
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    for (const char* p = begin; p < end;) {
        std::size_t length = 1;
        if (info->char_maxlen > 1 && info->mb_valid) {
            if (const unsigned valid = info->mb_valid(p, end); valid > 1)
                length = valid;
            else if (static_cast<unsigned char>(*p) >= 0x80 &&
                     (!info->mb_charlen || info->mb_charlen(static_cast<unsigned char>(*p)) != 1))
                return false; // a lead byte without its character
        }
        each(std::size_t(p - begin), length);
        p += length;
    }
    return true;
}

} // namespace

std::optional<std::string> quote_name(std::string_view name, std::string_view charset) {
    std::string quoted = "`";
    quoted.reserve(name.size() + 2);
    bool backquote_inside = false;
    const bool whole = for_each_character(name, charset, [&](std::size_t at, std::size_t length) {
        const std::string_view character = name.substr(at, length);
        quoted.append(character);
        if (length == 1 && name[at] == '`')
            quoted += '`';
        // The server's own reading of a name does not keep such a
        // character whole (MariaDB 10.11 reads gbk 81 60 as its end).
        backquote_inside =
            backquote_inside || (length > 1 && character.find('`') != std::string_view::npos);
    });
    if (backquote_inside)
        return std::nullopt;
    if (!whole || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    return quoted + '`';
}

std::string quote_identifier(std::string_view name) {
    std::string quoted = "`";
    for (char c : name) {
        quoted += c;
        if (c == '`')
            quoted += '`';
    }
    return quoted + '`';
}

std::string hex_text_literal(std::string_view bytes, std::string_view charset) {
    std::string out = "_";
    out += charset;
    out += " X'";
    append_hex(out, bytes);
    out += '\'';
    return out;
}

std::string hex_literal(std::string_view bytes) {
    std::string out = "X'";
    append_hex(out, bytes);
    out += '\'';
    return out;
}

bool ascii_safe(std::string_view charset) {
    static constexpr std::array<std::string_view, 9> unsafe = {
        "big5", "gbk", "sjis", "cp932", "gb18030", "ucs2", "utf16", "utf16le", "utf32"};
    return std::find(unsafe.begin(), unsafe.end(), charset) == unsafe.end();
}

std::string quoted_literal(std::string_view bytes, SqlMode mode) {
    std::string out = "'";
    out.reserve(bytes.size() + 2);
    for (const char c : bytes) {
        if (c == '\'') {
            out += "''";
        } else if (!mode.backslash_escapes) {
            out += c; // only a quote ends the literal
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\0') {
            out += "\\0";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\x1a') {
            out += "\\Z";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

std::string text_literal(std::string_view bytes, std::string_view charset, SqlMode mode) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (bytes.empty() || !(ascii_safe(charset) || ascii))
        return hex_text_literal(bytes, charset);
    return quoted_literal(bytes, mode);
}

bool carries(std::string_view connection, std::string_view column) {
    if (connection == column || column == "binary" || column == "ascii")
        return true;
    // Every character of Unicode.
    static constexpr std::array<std::string_view, 4> all = {"utf8mb4", "utf16", "utf16le", "utf32"};
    if (std::find(all.begin(), all.end(), connection) != all.end())
        return true;
    // Every character of the Basic Multilingual Plane, which holds every
    // other set but these.
    static constexpr std::array<std::string_view, 2> bmp = {"utf8mb3", "ucs2"};
    static constexpr std::array<std::string_view, 5> beyond = {"utf8mb4", "utf16", "utf16le",
                                                               "utf32", "gb18030"};
    if (std::find(bmp.begin(), bmp.end(), connection) != bmp.end())
        return std::find(beyond.begin(), beyond.end(), column) == beyond.end();
    return (connection == "utf8mb3" && column == "utf8") ||
           (connection == "utf8" && column == "utf8mb3");
}

} // namespace sqlpane::db
