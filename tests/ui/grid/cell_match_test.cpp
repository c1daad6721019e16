// The quick look at a row's bytes that lets the find's count pass over rows
// without a match: it must never pass over a row whose cell matches, and
// should pass over those that hold the text nowhere.
#include "ui/grid/cell_match.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace sqlpane;

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether the row's values, back to back, hold the needle in any case.
bool holds(const db::Rows& rows, std::size_t row, const std::string& needle) {
    std::string bytes;
    for (std::size_t c = 0; c < rows.column_count(); ++c)
        bytes += rows.cell(row, c);
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return lower(a) == lower(b); }) != bytes.end();
}

// Rows of two text columns: 40,000 of them, so that they fill several
// pieces of memory, with the needle in either case, split between the two
// values, at a value's very end, and in values shorter and longer than 16
// bytes.
db::Rows sample_rows() {
    std::vector<db::Column> columns(2);
    for (auto& c : columns)
        c.charset = 45; // utf8mb4
    db::RowsBuilder builder(std::move(columns));
    for (int i = 0; i < 40000; ++i) {
        std::string a = "row " + std::to_string(i), b = std::string(i % 40, 'x');
        switch (i % 97) {
        case 3:
            a += " Needle-7";
            break; // inside a value, another case
        case 5:
            b += "needle-";
            a += "";
            break; // short of the whole text
        case 11:
            a += "need";
            b = "le-7" + b;
            break; // split between two values
        case 13:
            b += "NEEDLE-7";
            break; // at the row's very end
        case 17:
            a = "needle-7";
            b.clear();
            break; // the whole row
        }
        const char* values[] = {a.data(), b.data()};
        const unsigned long lengths[] = {static_cast<unsigned long>(a.size()),
                                         static_cast<unsigned long>(b.size())};
        builder.add_row(values, lengths);
    }
    return builder.finish();
}

} // namespace

TEST(CellMatch, TheRowLookNeverPassesOverAMatchAndPassesOverRowsWithout) {
    const db::Rows rows = sample_rows();
    for (const char* needle : {"needle-7", "NEEDLE-7", "e", "-7", "row 39999", "w 1x"}) {
        const ui::CellMatch match(rows, QString::fromLatin1(needle));
        std::size_t passed = 0;
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            const bool cell_match = match(r, 0) || match(r, 1);
            ASSERT_EQ(match.row_may_match(r), holds(rows, r, needle)) << needle << " row " << r;
            if (cell_match) {
                ASSERT_TRUE(match.row_may_match(r)) << needle << " row " << r;
            }
            passed += !match.row_may_match(r);
        }
        std::size_t groups_passed = 0;
        for (std::size_t from = 0; from + 32 <= rows.row_count(); from += 32) {
            groups_passed += !match.rows_may_match(from, from + 32);
            bool any = false;
            for (std::size_t r = from; r < from + 32; ++r)
                any = any || match.row_may_match(r);
            if (any) {
                ASSERT_TRUE(match.rows_may_match(from, from + 32)) << needle << " from " << from;
            }
        }
        if (std::string(needle) == "row 39999") { // one row: most groups are passed over
            EXPECT_GT(groups_passed, rows.row_count() / 32 * 9 / 10);
        }
        if (std::string(needle) == "needle-7") {
            EXPECT_GT(passed, rows.row_count() * 9 / 10); // most rows are passed over
        }
    }
}

// Where the look cannot decide on bytes (NULL shown as a word, byte
// strings as hex), every row is looked at cell by cell.
TEST(CellMatch, TheRowLookStepsAsideWhereCellsAreNotTheirBytes) {
    std::vector<db::Column> columns(2);
    columns[0].charset = 45;
    columns[1].charset = 63; // bytes, shown as hex
    columns[1].type = db::Column::var_string_type;
    db::RowsBuilder builder(std::move(columns));
    const char* values[] = {"plain", nullptr};
    const unsigned long lengths[] = {5, 0};
    builder.add_row(values, lengths);
    const db::Rows rows = builder.finish();
    for (const char* needle : {"nul", "zzz"}) {
        const ui::CellMatch match(rows, QString::fromLatin1(needle));
        EXPECT_TRUE(match.row_may_match(0)) << needle;
        EXPECT_TRUE(match.rows_may_match(0, 1)) << needle;
    }
}
