#include "db/sql_literals.h"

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

} // namespace

std::string hex_text_literal(std::string_view bytes, std::string_view charset) {
    if (bytes.empty())
        return "''";
    std::string out = "convert(0x";
    append_hex(out, bytes);
    out += " using ";
    out += charset;
    out += ')';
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

} // namespace sqlpane::db
