#pragma once

#include "db/buffer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sqlpane::db {

// The rows holding a column's few longest values, longest first.
struct LongestValues {
    static constexpr int kept = 3;
    std::size_t rows[kept] = {};
    std::uint64_t bytes[kept] = {};
    int count = 0;

    void note(std::size_t row, std::uint64_t length);
};

// What is known of one result column: its description from the server and
// what was seen while its values were copied, so a view can size itself
// without a second pass over the values.
struct Column {
    std::string name;
    // The client library's MYSQL_TYPE_VAR_STRING, spelt out so that the
    // library's header stays inside db/.
    static constexpr int var_string_type = 253;

    unsigned charset = 0;       // character set number of the values; 63 is binary
    int type = var_string_type; // the client library's field type
    std::uint64_t max_bytes = 0;
    bool has_line_break = false;
    bool has_tab = false; // a tab is as wide as a tab stop, far wider than a letter
    bool has_null = false;
    LongestValues longest; // for sizing a view

    // True for byte strings (BINARY, VARBINARY, BLOB, BIT, GEOMETRY) whose
    // values are not text in any character set.
    bool is_binary() const;
    // False for numbers, dates and times, whose text never holds a line break.
    bool is_textual() const;
};

// A whole result held compactly: every value back to back in one byte arena,
// one 32-bit end offset per cell within its row (top bit marks NULL) and one
// 64-bit start offset per row. Any cell is reached in O(1).
class Rows {
  public:
    Rows() = default;
    Rows(Rows&&) noexcept = default;
    Rows& operator=(Rows&&) noexcept = default;

    // A table of plain UTF-8 texts, for the fixed messages a view shows.
    static Rows from_texts(const std::vector<std::vector<std::string>>& rows);

    std::size_t row_count() const { return row_start_.size(); }
    std::size_t column_count() const { return columns_.size(); }
    bool empty() const { return row_count() == 0; }

    std::string_view cell(std::size_t row, std::size_t column) const;
    bool is_null(std::size_t row, std::size_t column) const;
    std::size_t cell_bytes(std::size_t row, std::size_t column) const;

    const std::vector<Column>& columns() const { return columns_; }

    // True when row 0 holds the column names rather than data.
    bool has_header() const { return has_header_; }
    // Character set number of the column names (the connection's).
    unsigned header_charset() const { return header_charset_; }

    std::size_t memory_bytes() const;

  private:
    friend class RowsBuilder;
    static constexpr std::uint32_t null_bit = 0x80000000u;

    Buffer<char> bytes_;
    Buffer<std::uint64_t> row_start_;
    Buffer<std::uint32_t> cell_end_;
    std::vector<Column> columns_;
    bool has_header_ = false;
    unsigned header_charset_ = 0;
};

// Fills a Rows one row at a time; values are copied, never kept by pointer.
class RowsBuilder {
  public:
    explicit RowsBuilder(std::vector<Column> columns);

    // Row 0 becomes the column names, in the given character set.
    void add_header(unsigned charset);
    // values[i] is null for SQL NULL; lengths[i] is the value's byte length.
    // Returns the row's bytes. Throws std::bad_alloc when the values would
    // pass `limit_bytes`.
    std::uint64_t add_row(const char* const* values, const unsigned long* lengths);
    Rows finish();

    void set_limit(std::size_t limit_bytes) { limit_ = limit_bytes; }

  private:
    Rows rows_;
    std::size_t limit_ = SIZE_MAX;
    std::vector<bool> scan_breaks_; // per column: still worth looking for a line break or tab
};

} // namespace sqlpane::db
