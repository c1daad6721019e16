/*
 * Checks the client's own sorting against the server, which supplies the expected order each time.
 * Character weights are compared first, over the whole BMP. The sorting tests then fill a table,
 * fetch it by id, sort the rows with db::sort_rows() under keys made from a column and its
 * collation, and compare the ids with those of a server query that has the matching ORDER BY.
 * Equal rows must stay in the order they were fetched, because the server's query breaks ties by
 * id.
 */
#include "db/collation.h"
#include "db/row_order.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sqlpane;

namespace {

// Every BMP character's weight as the server gives it, against ours.
TEST(Collations, WeightsAreTheServers) {
    REQUIRE_SERVER();
    auto user = test::connect("mysql");
    // Builds each character from its number through utf32. The range 55296 to 57343 (D800 to DFFF)
    // is left out because surrogates are not characters.
    db::Outcome general = user->execute(
        "select seq, hex(weight_string(convert(char(seq using utf32) using utf8mb4) "
        "collate utf8mb4_general_ci)) from seq_0_to_65535 where seq < 55296 or seq > 57343");
    ASSERT_TRUE(general.status) << general.error();
    std::vector<std::string> wrong;
    for (std::size_t r = 1; r < general.rows().row_count(); ++r) {
        const auto c = std::stoul(std::string(general.rows().cell(r, 0)));
        const auto w = std::stoul(std::string(general.rows().cell(r, 1)), nullptr, 16);
        // Keeps at most ten mismatches, so a wrong table does not flood the output.
        if (db::general_ci_weight(std::uint32_t(c)) != w && wrong.size() < 10)
            wrong.push_back(std::to_string(c) + " weighs " + std::to_string(w));
    }
    // 65536 numbers less 2048 surrogates are 63488 rows, plus the header row. Without this check a
    // short result would pass unnoticed.
    EXPECT_EQ(general.rows().row_count(), 63489u);
    // front() is evaluated only if the check fails, and then the list is not empty.
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    // Past the BMP every character weighs as U+FFFD.
    db::Outcome emoji = user->execute("select hex(weight_string(_utf8mb4 0xf09f9880 collate "
                                      "utf8mb4_general_ci))");
    ASSERT_TRUE(emoji.status);
    EXPECT_EQ(emoji.rows().cell(1, 0), "FFFD");
    // U+1F600 is the character whose UTF-8 bytes f0 9f 98 80 went to the server above.
    EXPECT_EQ(db::general_ci_weight(0x1f600), 0xfffdu);
}

// One value for the collation test. Some literals below are split in two, as in "\xb6" "a",
// because a hex escape would otherwise take the following letter in as another digit.
struct Value {
    const char* text; // null for NULL
    // The server's latin1 is cp1252, so the euro sign and the Y with diaeresis count as held.
    bool latin1;      // also held by a latin1 column
};
// Accents, case, trailing spaces and tabs, emoji, numbers in text, equal keys.
const Value awkward[] = {
    {"a", true},
    {"A", true},
    {"\xc3\xa1", true},
    {"\xc3\x84", true},
    {"\xc3\xa4", true},
    {"b", true},
    {"B ", true},
    {"b", true},
    {"b  ", true},
    {"B\t", true},
    {"\xc3\x9f", true},
    {"ss", true},
    {"s", true},
    {"\xc3\x86", true},
    {"ae", true},
    {"\xf0\x9f\x98\x80", false},
    {"\xf0\x9f\x98\x81", false},
    {"\xef\xbf\xbd", false},
    {"1", true},
    {"10", true},
    {"2", true},
    {"-1", true},
    {"a1", true},
    {"a10", true},
    {"a2", true},
    {"", true},
    {" ", true},
    {nullptr, true},
    {nullptr, true},
    {"\xc3\xa9", true},
    {"E", true},
    {"e ", true},
    {"Z", true},
    {"z", true},
    {"\xc3\x96", true},
    {"o", true},
    {"\xc3\x85", true},
    {"\xc3\xb8", true},
    {"\xc3\x98", true},
    {"y", true},
    {"\xc3\xbc", true},
    {"\xe2\x82\xac", true},
    {"\xc5\xb8", true},
    {"\xd0\x96", false},
    {"\xd0\xb6", false},
    {"a\x01", true},
    {"_", true},
    {"~", true},
    // Long values that differ only far in, where the first keys tie.
    {"the quick brown fox", true},
    {"The Quick Brown Fox ", true},
    {"the quick brown f\xc3\xb6x", true},
    {"the quick brown fo", true},
    {"the quick brown fox jumps", true},
    {"the quick brown fox\t", true},
    {"the quick brown fox", true},
    {"THE QUICK BROWN FOX JUMPS OVER", true},
    // Weights past a byte where a key's room ends.
    {"abcdef\xd0\x96", false},
    {"abcdef\xd0\xb6"
     "a",
     false},
    {"abcdef\xd0\x96"
     "b",
     false},
    {"abcdefg\xd0\x96", false},
    {"abcdefgh", true},
    {"abcde\xd0\x96\xd0\x96", false},
    {"abcdefg\xf0\x9f\x98\x80", false},
    {"abcdef\xe2\x82\xac", false},
    {"abcdefg\xe2\x82\xacz", false},
    // ... and where each later key's room ends.
    {"abcdefghijklmn\xd0\x96", false},
    {"abcdefghijklmn\xd0\xb6"
     "a",
     false},
    {"abcdefghijklmno\xd0\x96", false},
    {"abcdefghijklmnop", true},
    {"ABCDEFGHIJKLMNOP ", true},
    {"abcdefghijklmnopqrstuv\xd0\x96", false},
    {"abcdefghijklmnopqrstuvw\xd0\x96x", false},
    {"abcdefghijklmnopqrstuvwxyz0123\xc3\xa9", true},
    {"abcdefghijklmnopqrstuvwxyz0123e", true},
};

// Writes a value as hex, so quotes, control characters and the connection's character set play no
// part: the bytes c3 a9 become convert(0xc3a9 using utf8mb4). The loop ends at the first NUL, so a
// value containing one cannot be passed this way.
std::string literal(const char* text) {
    if (!text)
        return "null";
    std::string hex = "0x";
    static const char digits[] = "0123456789abcdef";
    for (const char* p = text; *p; ++p) {
        // The cast keeps bytes from 0x80 up from being negative as char: c3 gives 12 and 3, hence
        // "c3".
        hex += digits[static_cast<unsigned char>(*p) >> 4];
        hex += digits[static_cast<unsigned char>(*p) & 15];
    }
    // An empty text gets its own form, since "0x" without digits is not a literal.
    return *text ? "convert(" + hex + " using utf8mb4)" : "''";
}

// The ids, in the order given.
std::vector<std::string> ids(const db::Rows& rows, const db::RowOrder* order) {
    std::vector<std::string> out;
    // A RowOrder holds data row numbers from 0, and the added 1 steps over the header row. Without
    // an order the rows are taken as they came.
    for (std::size_t i = 0; i < rows.data_row_count(); ++i)
        out.emplace_back(rows.cell(1 + (order ? (*order)[i] : i), 0));
    return out;
}

class SortRows : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("order");
        user = test::connect(scratch->name());
    }
    void must(const std::string& sql) {
        const db::Outcome outcome = user->execute(sql);
        ASSERT_TRUE(outcome.status) << sql << ": " << outcome.error();
    }
    // Sorts `select id, <columns> from t order by id` by `keys` and checks it
    // against the server's `order by <server_order>, id`.
    void expect_servers_order(const std::vector<db::SortKey>& keys, const std::string& columns,
                              const std::string& server_order) {
        // Fetched by id, so rows that tie under the keys start out in ascending id order. The key
        // positions count this result's columns, with id at 0.
        db::Outcome fetched = user->execute("select id, " + columns + " from t order by id");
        ASSERT_TRUE(fetched.status) << fetched.error();
        // The id stays ascending even after a descending key: "v desc, id" means that our
        // descending sort must not reverse equal rows either.
        db::Outcome server = user->execute("select id from t order by " + server_order + ", id");
        ASSERT_TRUE(server.status) << server.error();
        db::OrderProgress progress;
        auto order = db::sort_rows(fetched.rows(), keys, db::SpillPolicy{}, progress);
        // Stops here on a null order, because the comparison below dereferences it.
        ASSERT_TRUE(order);
        EXPECT_EQ(ids(fetched.rows(), order.get()), ids(server.rows(), nullptr))
            << "order by " << server_order;
    }
    std::unique_ptr<test::ScratchDatabase> scratch;
    std::unique_ptr<db::User> user;
};

// For each collation the table is made anew and filled with the values its column can hold, then
// sorted both ways.
TEST_F(SortRows, TextOrdersAsTheServersOrderByInEachCollation) {
    const struct {
        const char* type;
        const char* collation;
    } cases[] = {
        {"varchar(40) charset utf8mb4 collate utf8mb4_general_ci", "utf8mb4_general_ci"},
        {"varchar(40) charset utf8mb4 collate utf8mb4_bin", "utf8mb4_bin"},
        {"varchar(40) charset latin1 collate latin1_swedish_ci", "latin1_swedish_ci"},
        {"varchar(40) charset latin1 collate latin1_bin", "latin1_bin"},
        {"varbinary(40)", "binary"},
        {"varchar(40) charset utf8mb3 collate utf8mb3_general_ci", "utf8mb3_general_ci"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.collation);
        must("create or replace table t (id int primary key, v " + std::string(c.type) + ")");
        const bool latin1 = std::string(c.collation).rfind("latin1", 0) == 0;
        // utf8mb3 holds at most three bytes a character, so values with an emoji, recognised by
        // the lead byte f0, are skipped.
        const bool bmp = std::string(c.collation).rfind("utf8mb3", 0) == 0;
        int id = 0;
        for (const Value& v : awkward) {
            if ((latin1 && !v.latin1) ||
                (bmp && v.text && std::string(v.text).find('\xf0') != std::string::npos))
                continue;
            // The id grows only for values really inserted, so the ids run without gaps in the
            // order of the list.
            must("insert into t values (" + std::to_string(++id) + ", " + literal(v.text) + ")");
        }
        // Only the description of column v is wanted from this query, so one row is enough.
        db::Outcome fetched = user->execute("select id, v from t limit 1");
        ASSERT_TRUE(fetched.status);
        const db::Column& column = fetched.rows().columns()[1];
        const db::ValueOrder order(column, db::Collation::of(c.collation, column.charset));
        // Makes sure the collation is one reproduced exactly; the nearest one would not have to
        // agree with the server.
        EXPECT_TRUE(db::Collation::exact(c.collation));
        // A key is the column's position, whether it descends, and how its values compare.
        expect_servers_order({{1, false, order}}, "v", "v");
        expect_servers_order({{1, true, order}}, "v", "v desc");
    }
}

TEST_F(SortRows, CollationsNotReproducedOrderAsTheNearest) {
    // Case-insensitive names fall to a general or Swedish collation, keeping "nopad" where they
    // have it; binary and case-sensitive ones fall to the character's code. A character set such
    // as cp1251 goes over to utf8mb4.
    const struct {
        const char* name;
        const char* nearest;
    } cases[] = {
        {"utf8mb4_unicode_ci", "utf8mb4_general_ci"},
        {"utf8mb4_unicode_520_nopad_ci", "utf8mb4_general_nopad_ci"},
        {"utf8_general_ci", "utf8mb3_general_ci"},
        {"latin1_german1_ci", "latin1_swedish_ci"},
        {"cp1251_bin", "utf8mb4_bin"},
        {"utf8mb4_uca1400_as_cs", "utf8mb4_bin"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::Collation::nearest(c.name), c.nearest) << c.name;
        // utf8_general_ci is just another name for utf8mb3_general_ci, so it alone counts as exact
        // though its name changes.
        EXPECT_EQ(db::Collation::exact(c.name), std::string(c.name) == "utf8_general_ci") << c.name;
    }
}

TEST_F(SortRows, NumbersDatesAndTimesOrderByValueWithNullFirst) {
    // The values sit where a careless comparison goes wrong: unsigned numbers one apart near 2^64
    // and decimals that differ in the tenth decimal place are equal as doubles, and times are
    // negative or exceed 24 hours. Row 3 is NULL throughout.
    must("create table t (id int primary key, i bigint, u bigint unsigned, d decimal(40,10), "
         "f double, tm time(6), dt datetime(6), y year, txt varchar(10), k tinyint)");
    must("insert into t values "
         "(1, 5, 18446744073709551615, 12345678901234567890.0000000001, 1e300, '838:59:59', "
         "'2024-01-01 00:00:00.5', 2024, 'x', 1),"
         "(2, -5, 0, 12345678901234567890.0000000002, -1e-300, '-838:59:59', "
         "'0000-00-00 00:00:00', 1901, 'y', 0),"
         "(3, null, null, null, null, null, null, null, null, null),"
         "(4, -9223372036854775808, 18446744073709551614, -0.0000000001, 0, '00:00:00.000001', "
         "'9999-12-31 23:59:59.999999', 2155, 'x', 1),"
         "(5, 9223372036854775807, 9223372036854775808, 0, -0, '-00:00:00.000001', "
         "'2024-01-01 00:00:00', 0, 'x', 0),"
         "(6, 5, 1, 99999999999999999999.9999999999, 2.5, '100:00:00', '1000-01-01 00:00:00', "
         "1999, 'y', 1),"
         "(7, -4, 2, -99999999999999999999.9999999999, 2.4999999999999, '-100:00:00', "
         "'2024-01-01 00:00:00.5', 2000, null, 0),"
         "(8, 4, 3, 1.5, 1e-300, '09:00:00', '2024-01-01 00:00:00.499999', 2001, 'x', 1)");
    db::Outcome fetched = user->execute("select * from t limit 1");
    ASSERT_TRUE(fetched.status);
    const auto& columns = fetched.rows().columns();
    // Lists the columns in the table's order, so a position in `select *` is also the position in
    // the result being sorted.
    const std::string all = "i, u, d, f, tm, dt, y, txt, k";
    for (std::size_t c = 1; c < columns.size(); ++c) {
        SCOPED_TRACE(columns[c].name);
        const db::ValueOrder order(columns[c], db::Collation::of("", columns[c].charset));
        expect_servers_order({{c, false, order}}, all, columns[c].name);
        expect_servers_order({{c, true, order}}, all, columns[c].name + " desc");
    }
    // Two keys, the second breaking the first's ties.
    const db::ValueOrder text(columns[8], db::Collation::of("", columns[8].charset));
    // Counting id as 0, column 1 is i, 8 is txt and 9 is k.
    const db::ValueOrder number(columns[1], db::Collation::of("", columns[1].charset));
    const db::ValueOrder small(columns[9], db::Collation::of("", columns[9].charset));
    // Worked through: the 'y' rows come first by i (2, 6), then the 'x' rows (4, 8, 1, 5), then
    // the NULL texts, with the NULL number leading (3, 7).
    expect_servers_order({{8, true, text}, {1, false, number}}, all, "txt desc, i");
    // An integer first, its ties broken by the text: integers wide and narrow.
    expect_servers_order({{1, false, number}, {8, true, text}}, all, "i, txt desc");
    // Gives 6, 1, 4, 8 for k = 1, then 2, 5, 7 for k = 0, and the NULL row 3 last. Rows 1, 4 and 8
    // tie on both keys and stay in id order.
    expect_servers_order({{9, true, small}, {8, true, text}}, all, "k desc, txt desc");
}

} // namespace

namespace {

// A value of NUL characters weighs nothing, as NULL's key does: NULL still
// comes first, and last when descending.
TEST_F(SortRows, NullComesBeforeAValueOfNulCharacters) {
    for (const char* collation : {"utf8mb4_general_ci", "utf8mb4_bin", "latin1_swedish_ci"}) {
        SCOPED_TRACE(collation);
        // The character set is the part of the collation's name before the first underscore:
        // "latin1_swedish_ci" gives "latin1".
        const std::string charset =
            std::string(collation).substr(0, std::string(collation).find('_'));
        must("create or replace table t (id int primary key, v varchar(30) charset " + charset +
             " collate " + collation + ")");
        // NUL runs of four lengths stand beside an empty text and two NULLs. Rows 2 and 6, the
        // NULLs, must come out side by side in id order in both directions.
        must("insert into t values (1, repeat(char(0), 8)), (2, null), (3, repeat(char(0), 3)), "
             "(4, ''), (5, repeat(char(0), 24)), (6, null), (7, char(0)), (8, 'a')");
        db::Outcome fetched = user->execute("select id, v from t limit 1");
        ASSERT_TRUE(fetched.status);
        const db::Column& column = fetched.rows().columns()[1];
        const db::ValueOrder order(column, db::Collation::of(collation, column.charset));
        expect_servers_order({{1, false, order}}, "v", "v");
        expect_servers_order({{1, true, order}}, "v", "v desc");
    }
}

} // namespace
