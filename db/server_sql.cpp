/*
 * Builds SQL text and sends nothing; show_create_table()'s answer goes back through
 * creates_temporary(). Expressions, character set names and qualified names are pasted in as
 * given, so they must already be valid SQL, while values go in as hex or digits.
 */
#include "db/server_sql.h"

#include "db/sql_literals.h"

#include <cstdint>

namespace sqlpane::db {

std::string bytes_equal(std::string_view expression, std::string_view charset,
                        std::string_view bytes) {
    // CONVERT fixes the encoding first, then the cast drops the collation, leaving a byte-by-byte
    // comparison.
    std::string out = "CAST(CONVERT(";
    out += expression;
    out += " USING ";
    out += charset;
    out += ") AS BINARY) = ";
    return out + hex_literal(bytes);
}

std::string text_of(std::string_view expression) {
    return "CAST(" + std::string(expression) + " AS CHAR)";
}

std::string bit_literal(std::string_view bytes) {
    std::uint64_t n = 0;
    for (const char c : bytes)
        n = (n << 8) | static_cast<unsigned char>(c);
    return std::to_string(n);
}

std::string apply_session_setup(std::string_view sql_mode, std::string_view time_zone) {
    std::string mode;
    while (!sql_mode.empty()) {
        const std::size_t comma = sql_mode.find(',');
        const std::string_view word = sql_mode.substr(0, comma);
        if (word != "EMPTY_STRING_IS_NULL" && !word.empty()) {
            if (!mode.empty())
                mode += ',';
            mode += word;
        }
        // npos + 1 wraps to 0, which would restart the list forever.
        sql_mode =
            comma == std::string_view::npos ? std::string_view() : sql_mode.substr(comma + 1);
    }
    return "SET SESSION sql_mode = " + hex_text_literal(mode, "utf8mb4") +
           ", time_zone = " + hex_text_literal(time_zone, "utf8mb4") +
           ", sql_notes = 1, max_error_count = 64, autocommit = 1";
}

std::string show_create_table(std::string_view qualified) {
    return "SHOW CREATE TABLE " + std::string(qualified);
}

bool creates_temporary(std::string_view create_statement) {
    constexpr std::string_view temporary = "CREATE TEMPORARY TABLE";
    // substr() clamps, so a shorter text compares unequal.
    return create_statement.substr(0, temporary.size()) == temporary;
}

} // namespace sqlpane::db
