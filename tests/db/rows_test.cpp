/*
 * Feeds hand-made cells to RowsBuilder and checks what the finished Rows gives back: the bytes of
 * a cell, null against empty, and the notes kept per column. Values go in as pointer and length
 * pairs, row after row, and finish() yields the Rows that the expectations read. A header, where
 * one is added, goes in before the data and takes row 0, so the data then starts at row 1. The
 * last test compares the noted widths with a plain byte-by-byte measure written here.
 */
#include "db/rows.h"

#include <gtest/gtest.h>

#include <mysql.h>

using sqlpane::db::Column;
using sqlpane::db::Rows;
using sqlpane::db::RowsBuilder;

namespace {

// The column count is taken from the first row, so `cells` needs at least one, and `lengths` must
// match it row by row and cell by cell. Lengths travel apart from the pointers because a value may
// hold a zero byte.
Rows build(std::vector<std::vector<const char*>> cells,
           std::vector<std::vector<unsigned long>> lengths, bool header = false) {
    std::vector<Column> columns(cells.front().size());
    for (std::size_t c = 0; c < columns.size(); ++c) {
        columns[c].name = std::to_string(c).insert(0, 1, 'c');
    }
    RowsBuilder builder(std::move(columns));
    if (header)
        builder.add_header(45);
    for (std::size_t r = 0; r < cells.size(); ++r)
        builder.add_row(cells[r].data(), lengths[r].data());
    return builder.finish();
}

} // namespace

TEST(Rows, KeepsNullEmptyAndBytesApart) {
    // No terminator follows the 'b', so the length of 3 alone says where this value ends.
    const char nul_inside[] = {'a', '\0', 'b'};
    Rows rows = build({{"x", nullptr, ""}, {nul_inside, "NULL", "line\nbreak"}},
                      {{1, 0, 0}, {3, 4, 10}}, true);
    ASSERT_EQ(rows.row_count(), 3u);
    ASSERT_EQ(rows.column_count(), 3u);
    EXPECT_TRUE(rows.has_header());
    EXPECT_EQ(rows.cell(0, 1), "c1");
    EXPECT_EQ(rows.cell(1, 0), "x");
    EXPECT_TRUE(rows.is_null(1, 1));
    EXPECT_EQ(rows.cell(1, 1), "");
    EXPECT_FALSE(rows.is_null(1, 2));
    EXPECT_EQ(rows.cell(1, 2), "");
    EXPECT_EQ(rows.cell(2, 0), std::string_view(nul_inside, 3));
    EXPECT_FALSE(rows.is_null(2, 1));
    EXPECT_EQ(rows.cell(2, 1), "NULL");
    EXPECT_EQ(rows.cell(2, 2), "line\nbreak");
}

TEST(Rows, NotesLongestValuesNullsAndLineBreaksPerColumn) {
    Rows rows = build({{"ab", "x"}, {"abcdef", "y\r"}, {nullptr, "z"}, {"abcd", "w"}},
                      {{2, 1}, {6, 2}, {0, 1}, {4, 1}});
    EXPECT_EQ(rows.columns()[0].max_bytes, 6u);
    ASSERT_EQ(rows.columns()[0].longest.count, 3);
    // Rows stand from longest to shortest: row 1 has 6 bytes, row 3 has 4, row 0 has 2. Row 2 is
    // null and takes no place, hence the count of 3.
    EXPECT_EQ(rows.columns()[0].longest.rows[0], 1u);
    EXPECT_EQ(rows.columns()[0].longest.rows[1], 3u);
    EXPECT_EQ(rows.columns()[0].longest.rows[2], 0u);
    EXPECT_TRUE(rows.columns()[0].has_null);
    EXPECT_FALSE(rows.columns()[1].has_null);
    EXPECT_FALSE(rows.columns()[0].has_line_break);
    EXPECT_EQ(rows.columns()[1].max_bytes, 2u);
    // Column 1 holds a carriage return and no newline, so the former must count as a line break by
    // itself.
    EXPECT_TRUE(rows.columns()[1].has_line_break);
    EXPECT_EQ(rows.cell_bytes(1, 0), 6u);
}

TEST(Rows, FromTextsPadsShortRowsWithEmptyText) {
    Rows rows = Rows::from_texts({{"a", "b"}, {"c"}});
    ASSERT_EQ(rows.column_count(), 2u);
    EXPECT_EQ(rows.cell(1, 1), "");
    EXPECT_FALSE(rows.is_null(1, 1));
    EXPECT_FALSE(rows.has_header());
}

TEST(Rows, ManyRowsStayAddressable) {
    std::vector<Column> columns(2);
    RowsBuilder builder(std::move(columns));
    std::string a, b;
    for (int i = 0; i < 100000; ++i) {
        // Both strings are overwritten on the next pass, so the builder has to have copied the
        // bytes by the time add_row returns.
        a = std::to_string(i);
        b = std::string(i % 7, 'q');
        // A null pointer makes the cell null whatever its length says: for i = 5 the length passed
        // is 5.
        const char* values[] = {a.data(), i % 5 ? b.data() : nullptr};
        unsigned long lengths[] = {static_cast<unsigned long>(a.size()),
                                   static_cast<unsigned long>(b.size())};
        builder.add_row(values, lengths);
    }
    Rows rows = builder.finish();
    ASSERT_EQ(rows.row_count(), 100000u);
    // Row 77777 is the case of an empty value that is not null: 77777 % 7 is 0 while 77777 % 5 is
    // 2.
    for (int i : {0, 1, 4, 5, 77777, 99999}) {
        EXPECT_EQ(rows.cell(i, 0), std::to_string(i));
        EXPECT_EQ(rows.is_null(i, 1), i % 5 == 0);
        if (i % 5) {
            EXPECT_EQ(rows.cell(i, 1), std::string(i % 7, 'q'));
        }
    }
}

TEST(Column, OnlyByteStringsOfTheBinaryCharsetAreBinary) {
    struct Case {
        unsigned charset;
        int type;
        bool binary;
    };
    // Neither half is enough by itself: charset 63 with a number or date type is not binary, nor
    // is a blob of charset 45.
    for (Case c : {Case{63, MYSQL_TYPE_BLOB, true}, Case{63, MYSQL_TYPE_VAR_STRING, true},
                   Case{63, MYSQL_TYPE_STRING, true}, Case{63, MYSQL_TYPE_LONG, false},
                   Case{63, MYSQL_TYPE_NEWDECIMAL, false}, Case{63, MYSQL_TYPE_DATETIME, false},
                   Case{45, MYSQL_TYPE_BLOB, false}, Case{33, MYSQL_TYPE_VAR_STRING, false}}) {
        Column column;
        column.charset = c.charset;
        column.type = c.type;
        EXPECT_EQ(column.is_binary(), c.binary) << c.charset << " " << c.type;
    }
}

TEST(Rows, LineBreaksAreSoughtInTextAndInNamesOnly) {
    std::vector<Column> columns(2);
    columns[0].name = "two\nlines";
    columns[0].type = MYSQL_TYPE_LONG;
    columns[1].name = "text";
    RowsBuilder builder(std::move(columns));
    builder.add_header(45);
    const char* values[] = {"12", "a\nb"};
    unsigned long lengths[] = {2, 3};
    builder.add_row(values, lengths);
    Rows rows = builder.finish();
    EXPECT_TRUE(rows.columns()[0].has_line_break); // from the name
    EXPECT_TRUE(rows.columns()[1].has_line_break);
}

namespace {

// A value's widest line by `table`, as the fetch measures a UTF-8 column.
std::int64_t widest_line(const sqlpane::db::WidthTable& table, const std::string& value) {
    std::int64_t line = 0, widest = 0;
    for (const char ch : value) {
        const auto b = static_cast<unsigned char>(ch);
        if (ch == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else {
            // A lead byte brings the width of its whole character and the continuation bytes 0x80
            // to 0xbf add nothing, so C3 A9 counts `other` once.
            line += b < 128 ? table.ascii[b] : b < 0xc0 ? 0 : table.other;
        }
    }
    return std::max(widest, line);
}

struct Noted {
    std::string cell;
    // Remains 0 when the row is not in the column's list of widest values.
    std::uint64_t widest = 0;
    // The first two are flags of the whole column, so they speak for the last value just when the
    // values before it hold no break or tab.
    bool line_break = false, tab = false, tall = false;
};

// The value fetched last, after `before`, in a UTF-8 text column noted by `table`.
Noted note_value(const sqlpane::db::WidthTable& table, const std::vector<std::string>& before,
                 const std::string& value) {
    std::vector<Column> columns(1);
    columns[0].charset = 45;
    RowsBuilder builder(std::move(columns));
    builder.set_width_table(table);
    // Pointers spare a copy of the long earlier values, and the vector the lambda returns lives
    // until the loop ends.
    for (const std::string* v : [&] {
             std::vector<const std::string*> all;
             for (const std::string& b : before)
                 all.push_back(&b);
             all.push_back(&value);
             return all;
         }()) {
        const char* values[] = {v->data()};
        const unsigned long lengths[] = {static_cast<unsigned long>(v->size())};
        builder.add_row(values, lengths);
    }
    Rows rows = builder.finish();
    const std::size_t row = before.size();
    const Column& column = rows.columns()[0];
    Noted noted{std::string(rows.cell(row, 0)), 0, column.has_line_break, column.has_tab, false};
    for (int i = 0; i < column.widest.count; ++i)
        if (column.widest.rows[i] == row)
            noted.widest = column.widest.bytes[i];
    for (const Rows::TallCandidate& t : rows.tall_candidates())
        noted.tall = noted.tall || (t.row == row && t.lines == 2);
    return noted;
}

} // namespace

// Every length up to past two words, and around the longest value measured
// in one walk, with a control character at each place: the value is kept
// whole, measured as the sum of its characters, and its line break or tab is
// found, alone or after wider values that it cannot outdo.
TEST(Rows, EachValueIsCopiedMeasuredAndSearchedForControlsWhateverItsLength) {
    sqlpane::db::WidthTable table;
    // Neighbouring codes differ in width, 'a' being 448 and 'b' 64, so a byte taken for its
    // neighbour shows in the sum.
    for (int b = 0; b < 128; ++b)
        table.ascii[b] = 64 * (1 + b % 7);
    table.other = 640;
    table.wrap = std::int64_t{1} << 40;
    const std::vector<std::string> wide(20, std::string(5000, '~'));
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n)
        lengths.push_back(n);
    for (std::size_t n : {4095, 4096, 4097, 4100})
        lengths.push_back(n);
    for (const std::size_t n : lengths) {
        std::string filler;
        // Every fifth character is the two-byte é while both bytes still fit, so the filler ends
        // at exactly n bytes: n = 6 gives abcd and é, n = 5 gives abcde.
        for (std::size_t i = 0; filler.size() < n; ++i)
            filler += i % 5 == 4 && filler.size() + 2 <= n ? "\xc3\xa9"
                                                           : std::string(1, char('a' + i % 26));
        // The zero character stands for no control at all: its one place is n, past the end, which
        // leaves the filler unchanged.
        for (const char control : {'\0', '\n', '\t', '\x01'}) {
            std::vector<std::size_t> places;
            if (control && n > 0)
                for (std::size_t p = 0; p<n; p += n> 64 ? n / 3 : 1)
                    places.push_back(p);
            if (control && n > 0)
                places.push_back(n - 1);
            if (!control)
                places.push_back(n);
            for (const std::size_t p : places) {
                std::string value = filler;
                // The control may overwrite half of an é; widest_line still counts a lone lead
                // byte as `other` and a lone continuation byte as 0.
                if (p < n)
                    value[p] = control;
                const Noted alone = note_value(table, {}, value);
                const Noted after = note_value(table, wide, value);
                const std::string where = "length " + std::to_string(n) + " control " +
                                          std::to_string(int(control)) + " at " + std::to_string(p);
                EXPECT_EQ(alone.cell, value) << where;
                // Checked for `alone` only, since after 20 longer values the row may be absent
                // from the widest list.
                EXPECT_EQ(alone.widest, std::uint64_t(widest_line(table, value))) << where;
                for (const Noted& noted : {alone, after}) {
                    EXPECT_EQ(noted.line_break, control == '\n') << where;
                    EXPECT_EQ(noted.tab, control == '\t') << where;
                    EXPECT_EQ(noted.tall, control == '\n') << where;
                }
            }
        }
    }
}
