/*
 * Checks that rows sorted here by a collation's weights come out exactly as the server's own ORDER
 * BY puts them. Each ordering test runs the same path: `fill` writes random values to a table `t`,
 * `read` selects them and asks a WeightCache for a weight table covering them, and
 * `expect_servers_order` sorts the fetched rows with it and compares ids place by place. The test
 * must store what `read` returned in the member `table` before that last step, which takes its
 * collation from there. The caches within a test share one folder, so one can find what another
 * left on disk.
 */
#include "db/charset.h"
#include "db/row_order.h"
#include "db/server_weights.h"
#include "db/sql_literals.h"
#include "tests/support/server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace sqlpane;

namespace {

using db::utf8_of;

// What values are made of: letters with and without accents, the runs
// language collations weigh as one (Danish aa, Czech ch, Hungarian dzs,
// Spanish ll), expansions (ß, æ, ǆ, ﬁ), ignorable and combining characters,
// other scripts, and characters past U+FFFF.
std::vector<std::string> pieces() {
    std::vector<std::string> out;
    for (const char* s : {"a",  "A",  "b",   "c",  "C",  "d",  "e", "h",  "H",  "l",  "L",
                          "n",  "o",  "s",   "S",  "y",  "z",  "Z", "aa", "Aa", "ch", "Ch",
                          "cs", "dz", "dzs", "ll", "ny", "rr", " ", "-",  "1",  "9",  "_"})
        out.emplace_back(s);
    // Given as code points and turned into UTF-8 one by one. The last two, 0x1f600 and 0x20000,
    // need four bytes, more than utf8mb3 can hold, so a column in that set gets '?' for them.
    for (std::uint32_t c :
         {0xe1u,   0xe4u,   0xc4u,   0xe5u,   0xc5u,   0xe6u,    0xc6u,   0xf8u,  0xd8u,   0xf6u,
          0xfcu,   0xdfu,   0xe7u,   0xf1u,   0xe9u,   0x10du,   0x10cu,  0x159u, 0x161u,  0x160u,
          0x17eu,  0x142u,  0x151u,  0x171u,  0x1c4u,  0x1c5u,   0x1c6u,  0x133u, 0xfb01u, 0xadu,
          0x200du, 0x301u,  0x308u,  0x3b1u,  0x3a9u,  0x436u,   0x416u,  0x439u, 0x4e2du, 0x65e5u,
          0x30abu, 0x30fcu, 0xac00u, 0xff21u, 0x20acu, 0x1f600u, 0x20000u})
        out.push_back(utf8_of(c));
    return out;
}

class ServerWeights : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_SERVER();
        scratch = std::make_unique<test::ScratchDatabase>("weights");
        admin = test::connect(scratch->name());
        must(*admin, "set sql_mode = ''"); // a character a set lacks becomes '?'
        // Only a name is chosen here; the folder itself is left to the caches.
        cache_dir = std::filesystem::temp_directory_path() / test::unique_name("weights");
    }
    void TearDown() override {
        // With an error_code, a folder that is missing or cannot be removed does not throw out of
        // TearDown.
        std::error_code error;
        std::filesystem::remove_all(cache_dir, error);
    }
    // A refused statement fails the test with its SQL and the server's message, but the assertion
    // returns from `must` alone: the caller goes on to its next line.
    void must(db::User& user, const std::string& sql) {
        const db::Outcome outcome = user.execute(sql);
        ASSERT_TRUE(outcome.status) << sql << ": " << outcome.error();
    }
    // A table of random values in `collation`'s character set; made of what
    // `through` carries when named (the connection's set, where it holds
    // less than the column's: otherwise values would arrive as '?').
    void fill(const std::string& collation, int count, unsigned seed,
              const std::string& through = {}) {
        // A collation's name begins with its character set, so "latin1_german2_ci" gives "latin1".
        const std::string charset = collation.substr(0, collation.find('_'));
        // Replacing the table lets a test call `fill` once per case with ids starting at 1 again.
        must(*admin, "create or replace table t (id int primary key, v varchar(40) charset " +
                         charset + " collate " + collation + ")");
        const std::vector<std::string> from = pieces();
        // The generator's sequence is fixed by the standard for a given seed, and plain remainders
        // are taken from it rather than a library distribution, whose results may differ between
        // implementations. A failing case therefore comes back with the same values.
        std::mt19937 random(seed);
        std::string sql;
        for (int id = 1; id <= count; ++id) {
            std::string value;
            // From 0 to 6 pieces, so empty values occur too. The longest piece has three
            // characters, which makes 18 at most, well within varchar(40).
            const int length = int(random() % 7);
            for (int k = 0; k < length; ++k)
                value += from[random() % from.size()];
            // Builds one insert of many rows. Every 97th value is null: 600 rows hold six of them,
            // ids 97 to 582. With `through` set to latin1 the text is converted to latin1 first
            // and then to the column's set, so what latin1 lacks is already '?' when stored.
            sql += std::string(sql.empty() ? "insert into t values " : ", ") + "(" +
                   std::to_string(id) + ", " +
                   (id % 97 == 0 ? std::string("null")
                                 : "convert(" +
                                       (through.empty()
                                            ? db::hex_text_literal(value, "utf8mb4")
                                            : "convert(" + db::hex_text_literal(value, "utf8mb4") +
                                                  " using " + through + ")") +
                                       " using " + charset + ")") +
                   ")";
        }
        must(*admin, sql);
    }
    // The rows ordered by the table's weights against the server's ORDER BY,
    // both ways; equal values keep the order they came in, as `id` does.
    void expect_servers_order(db::User& user) {
        // Row 0 holds the column names and ids run from 1 without gaps, so in this order the row
        // number equals the id. The failure message below relies on that to find a value by its
        // id.
        const db::Outcome fetched = user.execute("select id, v from t order by id");
        ASSERT_TRUE(fetched.status) << fetched.error();
        const db::Rows& rows = fetched.rows();
        const db::ValueOrder order(rows.columns()[1], db::Collation(table));
        // Past a value's last weights its keys are padding, whatever its length.
        std::uint64_t pad[2], keys[2];
        // The empty value has no weights even at place 0, so its two keys are pure padding and
        // serve as the pattern for the loop below.
        EXPECT_EQ(order.text_keys("", 0, pad[0], pad[1]), 0u);
        for (std::size_t r = 1; r < rows.row_count(); ++r) {
            // SIZE_MAX lies past the end of whatever the cell holds.
            EXPECT_EQ(order.text_keys(rows.cell(r, 1), SIZE_MAX, keys[0], keys[1]), 0u);
            EXPECT_TRUE(keys[0] == pad[0] && keys[1] == pad[1]) << "row " << r;
        }
        // `id` stays ascending in the server's query even when `v` is descending, so a sort that
        // simply reversed the ascending result would put equal values in the wrong order and fail
        // here.
        for (const bool descending : {false, true}) {
            const db::Outcome server = user.execute(std::string("select id from t order by v") +
                                                    (descending ? " desc" : "") + ", id");
            ASSERT_TRUE(server.status) << server.error();
            db::OrderProgress progress;
            auto sorted =
                db::sort_rows(rows, {{1, descending, order}}, db::SpillPolicy{}, progress);
            ASSERT_TRUE(sorted);
            std::size_t wrong = 0;
            std::string first;
            for (std::size_t i = 0; i < rows.data_row_count(); ++i) {
                // `sorted` counts data rows from 0, while cells count the heading as row 0: an
                // entry of 4 means row 5, whose id is 5.
                const std::string ours(rows.cell(1 + (*sorted)[i], 0));
                const std::string theirs(server.rows().cell(1 + i, 0));
                if (ours == theirs)
                    continue;
                // Only the first difference is described and the rest are counted, so one
                // misplaced value that shifts hundreds of rows still gives a single readable
                // failure.
                if (wrong++ == 0)
                    first = "place " + std::to_string(i) + ": ours \"" +
                            std::string(rows.cell(std::stoul(ours), 1)) + "\", the server's \"" +
                            std::string(rows.cell(std::stoul(theirs), 1)) + "\"";
            }
            EXPECT_EQ(wrong, 0u) << (descending ? "descending; " : "") << first;
        }
    }
    db::WeightsRead read(db::User& user, db::WeightCache& cache, const std::string& collation) {
        const db::Outcome fetched = user.execute("select id, v from t");
        const std::shared_ptr<db::Rows> rows = fetched.shared_rows();
        // The values are fetched over `user`, so they are in the connection's character set, the
        // one named to the cache. The callback passes each value that is not null to the table's
        // `missing`, which gathers what is still to be weighed in `out`. It holds the rows by
        // shared pointer, so they live as long as the callback does.
        return cache.get(user, collation, user.charset_name(),
                         [rows](const db::WeightTable& t, std::vector<std::uint32_t>& out) {
                             for (std::size_t r = 1; r < rows->row_count(); ++r)
                                 if (!rows->is_null(r, 1))
                                     t.missing(rows->cell(r, 1), out);
                         });
    }
    // Members are destroyed in reverse order, so the `admin` connection goes before the scratch
    // database it is connected to.
    std::unique_ptr<test::ScratchDatabase> scratch;
    std::unique_ptr<db::User> admin;
    std::filesystem::path cache_dir;
    // Set by the tests, read by `expect_servers_order`.
    std::shared_ptr<const db::WeightTable> table;
};

TEST_F(ServerWeights, EveryFamilyOrdersAsTheServersOrderBy) {
    const struct {
        const char* collation;
        const char* connection;
    } cases[] = {
        {"utf8mb4_unicode_ci", "utf8mb4"},
        {"utf8mb4_unicode_520_ci", "utf8mb4"},
        {"utf8mb4_uca1400_ai_ci", "utf8mb4"},
        {"utf8mb4_uca1400_as_cs", "utf8mb4"},
        {"utf8mb4_uca1400_as_ci", "utf8mb4"},
        {"utf8mb4_uca1400_ai_cs", "utf8mb4"},
        {"utf8mb4_uca1400_nopad_as_cs", "utf8mb4"},
        {"utf8mb4_danish_ci", "utf8mb4"},
        {"utf8mb4_czech_ci", "utf8mb4"},
        {"utf8mb4_spanish2_ci", "utf8mb4"},
        {"utf8mb4_german2_ci", "utf8mb4"},
        {"utf8mb4_hungarian_ci", "utf8mb4"},
        {"utf8mb4_swedish_ci", "utf8mb4"},
        {"utf8mb4_polish_ci", "utf8mb4"},
        {"utf8mb4_unicode_nopad_ci", "utf8mb4"},
        {"utf8mb3_unicode_ci", "utf8mb4"},
        {"latin1_general_ci", "utf8mb4"},
        {"latin1_general_cs", "utf8mb4"},
        {"latin1_german2_ci", "utf8mb4"},
        {"latin2_general_ci", "utf8mb4"},
        {"cp1250_general_ci", "utf8mb4"},
        {"gbk_chinese_ci", "utf8mb4"},
        {"sjis_japanese_ci", "utf8mb4"},
        {"big5_chinese_ci", "utf8mb4"},
        {"euckr_korean_ci", "utf8mb4"},
        {"ujis_japanese_ci", "utf8mb4"},
        {"cp1250_general_ci", "cp1250"},
        {"cp1250_polish_ci", "cp1250"},
        {"latin2_general_ci", "latin2"},
        {"greek_general_ci", "greek"},
        {"koi8r_general_ci", "koi8r"},
        {"sjis_japanese_ci", "sjis"},
        {"gbk_chinese_ci", "gbk"},
        {"big5_chinese_ci", "big5"},
        {"latin1_german2_ci", "latin1"},
        {"latin1_general_cs", "latin1"},
        {"utf8mb4_danish_ci", "latin1"},
        {"utf8mb4_uca1400_as_cs", "cp1250"},
    };
    // Raised for each case, so no two cases draw from the same seed.
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.collation) + " on a " + c.connection + " connection");
        // Four letters are enough to tell the Unicode sets from the others: utf8mb3 and utf8mb4
        // both give "utf8".
        const std::string column_set = std::string(c.collation).substr(0, 4);
        // True for utf8mb4_danish_ci on a latin1 connection, whose values are then made of latin1
        // characters only. False for latin1_german2_ci on latin1, where column and connection hold
        // the same characters.
        const bool narrower = column_set == "utf8" && std::string(c.connection) != "utf8mb4";
        fill(c.collation, 600, seed++, narrower ? c.connection : "");
        test::Login login;
        login.charset = c.connection;
        auto user = test::connect(scratch->name(), login);
        db::WeightCache cache(cache_dir);
        const db::WeightsRead got = read(*user, cache, c.collation);
        ASSERT_TRUE(got.table) << got.why;
        EXPECT_EQ(got.why, "");
        table = got.table;
        expect_servers_order(*user);
    }
}

TEST_F(ServerWeights, ATableReadOnceIsKeptOnDiskAndTheNextRunAsksNothing) {
    fill("utf8mb4_danish_ci", 300, 7);
    auto user = test::connect(scratch->name());
    {
        // The block ends this cache's life before `next` opens the same folder, so `next` stands
        // for a later run of the program.
        db::WeightCache first(cache_dir);
        ASSERT_TRUE(read(*user, first, "utf8mb4_danish_ci").table);
        EXPECT_GT(first.trips(), 0);
    }
    db::WeightCache next(cache_dir);
    // `read` still selects the rows, but over `user` directly and not through the cache, so the
    // count of trips can stay at 0.
    const db::WeightsRead again = read(*user, next, "utf8mb4_danish_ci");
    ASSERT_TRUE(again.table);
    EXPECT_EQ(next.trips(), 0);
    table = again.table;
    expect_servers_order(*user);
    // A torn or foreign file is read again from the server, not trusted.
    for (const auto& file : std::filesystem::directory_iterator(cache_dir))
        std::filesystem::resize_file(file.path(), 100);
    // A new cache again, so that the table has to be looked for in the shortened files; trips
    // above 0 show that the server was asked instead.
    db::WeightCache torn(cache_dir);
    ASSERT_TRUE(read(*user, torn, "utf8mb4_danish_ci").table);
    EXPECT_GT(torn.trips(), 0);
}

TEST_F(ServerWeights, WhatCannotBeDescribedSaysWhy) {
    auto user = test::connect(scratch->name());
    db::WeightCache cache(cache_dir);
    // One name is well formed but unknown, the other holds a quote that would end a string literal
    // early. Both must give no table and a reason, not an exception.
    for (const char* name : {"no_such_collation", "utf8mb4_bin'; drop table t; --"}) {
        const db::WeightsRead got = cache.get(*user, name, "utf8mb4");
        EXPECT_FALSE(got.table) << name;
        EXPECT_NE(got.why, "") << name;
    }
    // Czech in latin2 weighs a character by what follows it: no table of
    // characters describes it, and the check finds that out.
    fill("latin2_czech_cs", 50, 3);
    const db::WeightsRead czech = cache.get(*user, "latin2_czech_cs", "utf8mb4");
    EXPECT_FALSE(czech.table);
    EXPECT_NE(czech.why, "");
}

} // namespace
