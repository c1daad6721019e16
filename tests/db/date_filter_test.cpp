// A date, time or year typed into a filter is read as the server reads a
// literal compared with the column, and compared in time order: each form
// and each comparison counts the rows the server's WHERE counts.
#include "db/date_literal.h"
#include "db/user.h"
#include "db/value_order.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sqlpane;

namespace {

// Runs each comparison twice, once in the server's WHERE and once here through
// db::comparable_operand and db::ValueOrder, and expects equal counts. The table is read a single
// time; then each column is crossed with its typed forms and with the six operators. The second
// test needs no server: it checks that date_value, time_value and year_value give no value for
// text that is malformed or out of range.
TEST(DateFilter, EachFormCountsTheRowsTheServersWhereCounts) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("datefilter");
    auto user = test::connect(scratch.name());
    // Text order would fail on these rows: '100:00:00' sorts before '10:00:00' as text, since '0'
    // is below ':', though it is the longer time.
    for (const char* sql : {
             "create table t (id int primary key, d datetime, dd date, d6 datetime(6), t time, "
             "y year)",
             "insert into t values "
             "(1, '2024-01-01 00:00:00', '2024-01-01', '2024-01-01 00:00:00.000000', '10:00:00', "
             "2069),"
             "(2, '2024-01-01 10:00:00', '2024-01-02', '2024-01-01 00:00:00.500000', '09:59:59', "
             "1970),"
             "(3, '2024-01-02 00:00:00', '2024-01-05', '2024-01-05 00:00:00.000001', '-01:00:00', "
             "2000),"
             "(4, '2024-01-05 12:30:00', '2024-01-05', '2024-01-05 12:30:00.250000', '100:00:00', "
             "1999),"
             "(5, '2023-12-31 23:59:59', '2023-12-31', '2023-12-31 23:59:59.999999', '00:10:00', "
             "2024)",
         })
        ASSERT_TRUE(user->execute(sql).status) << sql;
    const db::Outcome read = user->execute("select d, dd, d6, t, y from t");
    ASSERT_TRUE(read.status);
    const db::Rows& rows = read.rows();
    struct Forms {
        std::size_t column;
        const char* name;
        std::vector<const char*> typed;
    };
    const std::vector<const char*> dates = {
        "2024-01-01",       "2024-1-5", "20240105", "2024/01/05",           "2024-01-01T10:00:00",
        "2024-01-01 10:00", "240105",   "2024-1-2", "2024-01-01 00:00:00.5"};
    // Several forms are chosen to hit a row. Two-digit years turn over between 69 and 70, so '69'
    // is 2069 and '70' is 1970, and the time '1000' is read from the right as 00:10:00, the value
    // of row 5.
    const Forms forms[] = {
        {0, "d", dates},
        {1, "dd", dates},
        {2, "d6", dates},
        {3, "t", {"10:00", "10:00:00", "1000", "-1:00:00", "100:00:00", "9:59:59"}},
        {4, "y", {"69", "70", "2000", "99", "00"}},
    };
    const char* ops[] = {"=", "!=", "<", ">", "<=", ">="};
    for (const Forms& f : forms) {
        const db::ValueOrder order(rows.columns()[f.column], db::Collation{});
        for (const char* typed : f.typed) {
            // Empty when the text cannot be read for this column, so the assertion has to come
            // before the dereferences below.
            const std::optional<std::string> operand =
                db::comparable_operand(rows.columns()[f.column], typed);
            ASSERT_TRUE(operand) << f.name << " " << typed;
            // A std::string copy makes the == tests below compare characters instead of pointers.
            for (const std::string op : ops) {
                SCOPED_TRACE(std::string(f.name) + " " + op + " " + typed + " (read as " +
                             *operand + ")");
                const db::Outcome server =
                    user->execute("select count(*) from t where " + std::string(f.name) + " " + op +
                                  " '" + typed + "'");
                ASSERT_TRUE(server.status) << server.error();
                std::size_t count = 0;
                for (std::size_t r = 1; r < rows.row_count(); ++r) {
                    const int c = order.compare(rows.cell(r, f.column), *operand);
                    // The cell is the left side. For dd and '2024-1-5' the five rows give 2 for =,
                    // 3 for < and 2 for >=.
                    count += op == "="    ? c == 0
                             : op == "!=" ? c != 0
                             : op == "<"  ? c < 0
                             : op == ">"  ? c > 0
                             : op == "<=" ? c <= 0
                                          : c >= 0;
                }
                EXPECT_EQ(std::to_string(count), server.rows().cell(1, 0));
            }
        }
    }
}

TEST(DateFilter, WhatIsNotADateIsRefused) {
    struct Case {
        const char* typed;
        bool with_time;
    };
    for (const Case& c : std::vector<Case>{{"2024-13-01", false},
                                           {"abc", false},
                                           {"2024-01", false},
                                           {"2024-01-01 10", true},
                                           {"1e3", false},
                                           {"2024--01-01", false}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_FALSE(db::date_value(c.typed, c.with_time));
    }
    EXPECT_FALSE(db::time_value("10:61"));
    // Three digits are neither a two-digit nor a four-digit year.
    EXPECT_FALSE(db::year_value("123"));
}

} // namespace
