#pragma once

#include "db/select_source.h"
#include "db/spill.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sqlpane::db {

// The rows holding a column's few highest values of some measure, highest first.
template <int N> struct TopRows {
    static constexpr int kept = N;
    std::size_t rows[kept] = {};
    std::uint64_t bytes[kept] = {}; // the measure: bytes, or a width bound
    int count = 0;

    // Whether noting `measure` would change nothing.
    bool passes_over(std::uint64_t measure) const {
        return count == kept && measure <= bytes[kept - 1];
    }
    void note(std::size_t row, std::uint64_t measure) {
        int at = count;
        if (at == kept) {
            if (measure <= bytes[at - 1])
                return;
            --at;
        } else {
            ++count;
        }
        for (; at > 0 && bytes[at - 1] < measure; --at) {
            rows[at] = rows[at - 1];
            bytes[at] = bytes[at - 1];
        }
        rows[at] = row;
        bytes[at] = measure;
    }
};
using LongestValues = TopRows<3>;

// What a view paints of each character, in 1/64 px, so that the fetch can
// note which values may be the widest of their column and which may need
// more than one line, and the view need not look at the others.
struct WidthTable {
    std::int32_t ascii[128] = {};
    std::int32_t other = 0; // a bound for any character beyond ASCII
    std::int64_t wrap = 0;  // values that may be wider than this may wrap
    // How far a line's last glyph may reach past its advances: a line
    // within this much of `wrap` may wrap too.
    std::int64_t overhang = 0;
    bool operator==(const WidthTable&) const = default;
};

// What is known of one result column: its description from the server and
// what was seen while its values were copied, so a view can size itself
// without a second pass over the values.
struct Column {
    std::string name;
    // Where a column of a table comes from: its database, table and name
    // there; empty for an expression.
    std::string database, table, origin;
    std::string alias; // the name the statement gave the table: two differ in a self-join
    // The client library's MYSQL_TYPE_VAR_STRING, spelt out so that the
    // library's header stays inside db/.
    static constexpr int var_string_type = 253;

    unsigned charset = 0;       // character set number of the values; 63 is binary
    int type = var_string_type; // the client library's field type
    std::uint64_t length = 0;   // as declared: a BIT(M)'s M bits
    unsigned flags = 0;         // the client library's field flags (ENUM_FLAG among them)
    std::uint64_t max_bytes = 0;
    bool has_line_break = false;
    bool has_tab = false; // a tab is as wide as a tab stop, far wider than a letter
    bool has_null = false;
    LongestValues longest; // for sizing a view
    // When fetched with a WidthTable: the values with the highest bounds on
    // their widest line. `noted` is false for the values the table cannot
    // bound (byte strings, UTF-16 and UTF-32).
    TopRows<16> widest;
    bool noted = false;

    // True for byte strings (BINARY, VARBINARY, BLOB, BIT, GEOMETRY) whose
    // values are not text in any character set.
    bool is_binary() const;
    // False for numbers, dates and times, whose text never holds a line break.
    bool is_textual() const;
    // A TIMESTAMP: an instant, shown in the session's time zone.
    bool is_timestamp() const;
};

// The session a result was read in, which says what its values and names
// mean: an edit of its rows is applied in it, not in whatever the session
// has become since.
struct ReadWith {
    std::string charset; // the connection's character set, as the server names it
    std::string sql_mode, time_zone;
    std::string database;  // the default database
    SelectSource source;   // the statement's one table, when it has one
    std::string collation; // collation_connection
    bool operator==(const ReadWith&) const = default;
};

// A whole result held compactly, readable while it is still being filled.
//
// Who may touch what: one thread (the fetch) appends through a RowsBuilder;
// any thread may read the rows below row_count(). A row is written in full
// before the count that includes it is published (release), and a reader
// reads the count first (acquire), so the rows it sees are complete. Rows
// live in blocks that never move once written: block k holds
// `first_block_rows << k` rows, each with a pointer to its bytes (in chunks
// that never move either) and one 32-bit end per cell (top bit marks NULL).
// Any cell is reached in O(1), and nothing is copied as the result grows.
// While the fetch runs a reader may use the columns' names, character sets
// and types, fixed before the first row; the rest of what is noted about
// the columns, tall_candidates() and memory_bytes() are the fetch's until
// it has finished.
class Rows {
  public:
    Rows() = default;
    ~Rows();
    Rows(Rows&& other) noexcept;
    Rows& operator=(Rows&& other) noexcept;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    // A table of plain UTF-8 texts, for the fixed messages a view shows.
    static Rows from_texts(const std::vector<std::vector<std::string>>& rows);

    std::size_t row_count() const { return count_.load(std::memory_order_acquire); }
    std::size_t column_count() const { return columns_.size(); }
    bool empty() const { return row_count() == 0; }
    // The rows past the column names, if row 0 holds them.
    std::size_t data_row_count() const {
        const std::size_t rows = row_count(), header = has_header_ ? 1 : 0;
        return rows > header ? rows - header : 0;
    }

    std::string_view cell(std::size_t row, std::size_t column) const {
        const Place at = locate(row);
        const std::uint32_t* ends = blocks_[at.block].ends + at.index * columns_.size();
        const std::uint32_t begin = column == 0 ? 0 : ends[column - 1] & ~null_bit;
        const std::uint32_t end = ends[column] & ~null_bit;
        return {blocks_[at.block].starts[at.index] + begin, end - begin};
    }
    // A row's values back to back, as they came.
    std::string_view row_bytes(std::size_t row) const {
        const Place at = locate(row);
        const std::size_t n = columns_.size();
        const std::uint32_t end = n ? blocks_[at.block].ends[at.index * n + n - 1] & ~null_bit : 0;
        return {blocks_[at.block].starts[at.index], end};
    }
    bool is_null(std::size_t row, std::size_t column) const {
        const Place at = locate(row);
        return (blocks_[at.block].ends[at.index * columns_.size() + column] & null_bit) != 0;
    }
    std::size_t cell_bytes(std::size_t row, std::size_t column) const {
        return cell(row, column).size();
    }

    const std::vector<Column>& columns() const { return columns_; }

    // True when row 0 holds the column names rather than data.
    bool has_header() const { return has_header_; }
    // Character set number of the column names (the connection's).
    unsigned header_charset() const { return header_charset_; }
    const ReadWith& read_with() const { return read_with_; }

    // What the rows take: in all, and of that in the spill file (see
    // RowsBuilder::set_spill).
    std::size_t memory_bytes() const { return allocated_; }
    std::size_t spilled_bytes() const { return spill_ ? spill_->size() : 0; }

    // The table the values were bounded with, if any, and the rows that hold
    // a line break or a value whose bound passes the table's wrap width: for
    // each, the most lines a value of it has, and whether one may also wrap
    // (then `lines` is an estimate: each line's bound over the wrap width,
    // rounded up, which word wrapping may pass by a line).
    struct TallCandidate {
        std::size_t row;
        std::uint32_t lines;
        bool may_wrap;
    };
    const WidthTable* width_table() const { return has_width_table_ ? &width_table_ : nullptr; }
    const std::vector<TallCandidate>& tall_candidates() const { return tall_candidates_; }

    // While rows arrive, what the fetch has noted of the first of them, so
    // that a view sizes them without looking at each value: for the rows
    // below `rows`, each noted column's widest values and whether one is
    // NULL, and the tall candidates from the `tall_from`th on.
    struct Notes {
        std::size_t rows = 0;
        std::vector<TopRows<16>> widest;
        std::vector<char> has_null;
        std::vector<TallCandidate> tall;
    };
    Notes notes(std::size_t tall_from) const;

  private:
    friend class RowsBuilder;
    static constexpr std::uint32_t null_bit = 0x80000000u;
    static constexpr std::size_t first_block_rows = 1024;
    static constexpr int max_blocks = 48;
    struct Block {
        const char** starts = nullptr;
        std::uint32_t* ends = nullptr;
    };
    struct Place {
        int block;
        std::size_t index;
    };
    static Place locate(std::size_t row) {
        const std::size_t q = row / first_block_rows + 1;
        const int k = static_cast<int>(std::bit_width(q)) - 1;
        return {k, row - ((std::size_t{1} << k) - 1) * first_block_rows};
    }
    void release();

    Block blocks_[max_blocks] = {};
    std::atomic<std::size_t> count_{0};
    std::vector<void*> allocations_;      // the fetch's: every block and chunk, freed together
    std::vector<std::thread> populating_; // readying the last chunk; joined before it is freed
    std::unique_ptr<SpillFile> spill_;    // what did not fit in memory; gone with the rows
    std::size_t allocated_ = 0;
    std::vector<Column> columns_;
    bool has_header_ = false;
    unsigned header_charset_ = 0;
    ReadWith read_with_;
    WidthTable width_table_;
    bool has_width_table_ = false;
    // Grown only under notes_mutex_ while the fetch runs, so that notes() can
    // read what was published.
    std::vector<TallCandidate> tall_candidates_;
    mutable std::mutex notes_mutex_;
    Notes published_; // all but its tall candidates, which are the above
};

// Fills a Rows one row at a time; values are copied, never kept by pointer.
// The rows may be shared (shared()) and read while they are filled.
class RowsBuilder {
  public:
    explicit RowsBuilder(std::vector<Column> columns);

    // Row 0 becomes the column names, in the given character set.
    void add_header(unsigned charset);
    // values[i] is null for SQL NULL; lengths[i] is the value's byte length.
    // Returns the row's bytes. Throws std::bad_alloc when the values would
    // pass `limit_bytes`.
    std::uint64_t add_row(const char* const* values, const unsigned long* lengths);
    // The rows being filled, for readers on other threads.
    std::shared_ptr<const Rows> shared() const { return rows_; }
    // The finished rows; moved out unless shared.
    Rows finish();
    std::shared_ptr<Rows> finish_shared() {
        publish();
        return std::move(rows_);
    }

    void set_limit(std::size_t limit_bytes) { limit_ = limit_bytes; }
    // Before the first row.
    void set_read_with(ReadWith read_with) { rows_->read_with_ = std::move(read_with); }
    // Past the policy's threshold, blocks go to a spill file rather than
    // memory; add_row then throws SpillError when the file cannot grow.
    void set_spill(SpillPolicy policy) { spill_ = std::move(policy); }
    // Bounds every textual value's widest line with `table` as it is copied.
    void set_width_table(const WidthTable& table);

  private:
    // Hands what has been noted so far to notes().
    void publish();
    // Notes a value's widest line: a text's, bounded here, or a number's.
    enum class Note : std::uint8_t { none, number, text };
    void note_text(std::size_t column, std::size_t row, const char* value, std::size_t length);
    void note_widest(std::size_t column, std::size_t row, std::int64_t widest);
    // The same for a value with line breaks, line by line.
    void note_lines(std::size_t column, std::size_t row, const char* value, std::size_t length);
    // A row that may need more than one line.
    void note_tall(std::size_t row, std::uint32_t lines, std::uint64_t wrapped, bool may_wrap);
    // `ahead`: faulted in ahead of its use when large (see populate_rows).
    void* allocate(std::size_t bytes, bool ahead = false);
    char* room_for(std::size_t bytes);

    std::shared_ptr<Rows> rows_ = std::make_shared<Rows>();
    std::size_t limit_ = SIZE_MAX;
    SpillPolicy spill_;
    std::size_t in_memory_ = 0;
    std::uint64_t value_bytes_ = 0;
    char* chunk_ = nullptr; // where the next row's bytes go
    std::size_t chunk_left_ = 0, next_chunk_ = std::size_t{64} << 10;
    std::vector<bool> scan_breaks_; // per column: still worth looking for a line break or tab
    // What each byte adds to a line: in any character set but UTF-8 (each
    // byte past ASCII a character, for a bound), and in UTF-8.
    struct ByteWidths {
        std::array<std::int32_t, 256> widths{};
        std::array<std::int64_t, 256> marked{}; // the same, control characters weighed apart
        bool marked_ok = false;                 // no width too large for the marks
        std::int64_t widest = 0;                // no byte of a value without controls adds more
    };
    ByteWidths byte_widths_[2];
    std::vector<std::uint8_t> widths_of_;   // per column: which of byte_widths_
    std::vector<Note> note_kind_;           // per column
    std::int64_t numeric_width_ = 0;        // the widest character of a number or date
    std::int64_t one_line_ = 0;             // no line this wide or narrower may wrap
    std::vector<Rows::TallCandidate> tall_; // noted since the last publish()
};

} // namespace sqlpane::db
