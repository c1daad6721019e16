// Values from the server through every export format, checked against the
// exact text each format must hold.
#include "tests/support/server.h"
#include "ui/export/result_export.h"

#include <gtest/gtest.h>

using namespace sqlpane;
using ui::ExportFormat;

namespace {

// Gives callers a result they can use even on failure: the error is reported and an empty Rows is
// returned instead of a null pointer. On success the rows are moved out of the local outcome into
// shared ownership, which is what an export job takes.
std::shared_ptr<const db::Rows> fetch(db::User& user, const std::string& sql) {
    db::Outcome outcome = user.execute(sql);
    EXPECT_TRUE(outcome.status) << sql << ": " << (outcome.status ? "" : outcome.error());
    if (!outcome.status)
        return std::make_shared<const db::Rows>();
    return std::make_shared<const db::Rows>(std::move(outcome.rows()));
}

// Exports all rows and columns into one string, for comparing whole texts.
std::string exported(const std::shared_ptr<const db::Rows>& rows, ExportFormat format) {
    return ui::export_text(ui::ExportJob::whole(rows, format));
}

} // namespace

TEST(ResultExport, EveryKindOfValueInEveryFormat) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("export");
    auto user = test::connect(scratch.name());
    // Clears the strict and zero-date modes, under which the server would refuse the '0000-00-00'
    // inserted below.
    ASSERT_TRUE(user->execute("set sql_mode = ''").status);
    ASSERT_TRUE(user->execute("create temporary table zero (v date)").status);
    ASSERT_TRUE(user->execute("insert into zero values ('0000-00-00')").status);
    struct Case {
        const char* select; // yields one column named v
        // In TSV, NULL and the empty string both give an empty field, so the two cannot be told
        // apart there.
        const char* tsv;    // the value's field in each format
        // CSV keeps them apart: NULL is an empty field, the empty string is a quoted pair.
        const char* csv;
        // Decimals are strings in JSON, as are integers beyond 2^53, so that no reader rounds
        // them.
        const char* json;
        // Text with a backslash, a line break or a control character other than tab is written in
        // hex, because what a backslash means inside a literal depends on sql_mode. For example,
        // X'610d62' is a, carriage return, b.
        const char* sql;
    };
    const Case cases[] = {
        {"select null as v", "", "", "null", "NULL"},
        {"select '' as v", "", "\"\"", "\"\"", "''"},
        {"select 'NULL' as v", "NULL", "NULL", "\"NULL\"", "'NULL'"},
        {"select 'a\\tb' as v", "\"a\tb\"", "a\tb", "\"a\\tb\"", "'a\tb'"},
        {"select 'a,b' as v", "a,b", "\"a,b\"", "\"a,b\"", "'a,b'"},
        {"select 'say \"hi\"' as v", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\"",
         "\"say \\\"hi\\\"\"", "'say \"hi\"'"},
        {"select 'it''s' as v", "it's", "it's", "\"it's\"", "'it''s'"},
        {"select 'a\\rb' as v", "\"a\rb\"", "\"a\rb\"", "\"a\\rb\"",
         "CONVERT(X'610d62' USING utf8mb4)"},
        {"select 'a\\nb' as v", "\"a\nb\"", "\"a\nb\"", "\"a\\nb\"",
         "CONVERT(X'610a62' USING utf8mb4)"},
        {"select 'a\\r\\nb' as v", "\"a\r\nb\"", "\"a\r\nb\"", "\"a\\r\\nb\"",
         "CONVERT(X'610d0a62' USING utf8mb4)"},
        {"select 'back\\\\slash' as v", "back\\slash", "back\\slash", "\"back\\\\slash\"",
         "CONVERT(X'6261636b5c736c617368' USING utf8mb4)"},
        {"select '=1+1' as v", "=1+1", "=1+1", "\"=1+1\"", "'=1+1'"},
        {"select '+41 22' as v", "+41 22", "+41 22", "\"+41 22\"", "'+41 22'"},
        {"select x'00ff0041' as v", "0x00ff0041", "0x00ff0041", "\"0x00ff0041\"", "X'00ff0041'"},
        {"select cast('' as binary) as v", "0x", "0x", "\"0x\"", "X''"},
        {"select '\xf0\x9f\x98\x80 caf\xc3\xa9' as v", "\xf0\x9f\x98\x80 caf\xc3\xa9",
         "\xf0\x9f\x98\x80 caf\xc3\xa9", "\"\xf0\x9f\x98\x80 caf\xc3\xa9\"",
         "'\xf0\x9f\x98\x80 caf\xc3\xa9'"},
        {"select convert('caf\xc3\xa9' using latin1) as v", "caf\xc3\xa9", "caf\xc3\xa9",
         "\"caf\xc3\xa9\"", "'caf\xc3\xa9'"},
        {"select cast(-1.50 as decimal(10,2)) as v", "-1.50", "-1.50", "\"-1.50\"", "-1.50"},
        {"select cast(2.5e300 as double) as v", "2.5e300", "2.5e300", "2.5e300", "2.5e300"},
        {"select 42 as v", "42", "42", "42", "42"},
        // JSON readers hold numbers as doubles: exact to 2^53, strings beyond.
        {"select 9007199254740992 as v", "9007199254740992", "9007199254740992", "9007199254740992",
         "9007199254740992"},
        {"select -9007199254740993 as v", "-9007199254740993", "-9007199254740993",
         "\"-9007199254740993\"", "-9007199254740993"},
        {"select cast(18446744073709551615 as unsigned) as v", "18446744073709551615",
         "18446744073709551615", "\"18446744073709551615\"", "18446744073709551615"},
        {"select cast(7 as unsigned) + 0 as v", "7", "7", "7", "7"},
        {"select v from zero", "0000-00-00", "0000-00-00", "\"0000-00-00\"", "'0000-00-00'"},
        {"select char(1, 27 using utf8mb4) as v", "\x01\x1b", "\x01\x1b", "\"\\u0001\\u001b\"",
         "CONVERT(X'011b' USING utf8mb4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        const auto rows = fetch(*user, c.select);
        // The expected text is the header line, the field and the line end. A NULL in TSV
        // therefore gives "v\n\n", an empty second line.
        EXPECT_EQ(exported(rows, ExportFormat::tsv), std::string("v\n") + c.tsv + "\n");
        EXPECT_EQ(exported(rows, ExportFormat::csv), std::string("v\r\n") + c.csv + "\r\n");
        EXPECT_EQ(exported(rows, ExportFormat::json_lines),
                  std::string("{\"v\":") + c.json + "}\n");
        EXPECT_EQ(exported(rows, ExportFormat::sql_insert),
                  std::string("INSERT INTO `tb_name` (`v`) VALUES (") + c.sql + ");\n");
    }
}

TEST(ResultExport, AnotherCharacterSetIsWrittenAsUtf8AndShapesHoldForManyRows) {
    REQUIRE_SERVER();
    test::Login latin1;
    latin1.charset = "latin1";
    auto user = test::connect("", latin1);
    // Latin-1 bytes on the wire, in a value and in its column's name.
    const auto rows = fetch(*user, "select 'caf\xe9' as `na\xefve`, null as `n`");
    // Rows keeps the bytes as the connection delivered them, é being the single byte e9. The
    // conversion to c3 a9 belongs to the export, which the next check shows for the value and the
    // column name alike.
    ASSERT_EQ(rows->cell(1, 0), "caf\xe9");
    EXPECT_EQ(exported(rows, ExportFormat::csv), "na\xc3\xafve,n\r\ncaf\xc3\xa9,\r\n");

    auto utf8 = test::connect("mysql");
    // The doubled backtick is SQL quoting for a column really named a`b. JSON must show the bare
    // name, while the INSERT has to double the backtick again.
    const auto two = fetch(*utf8, "select 1 as `a``b`, 'x' as c union all select 2, null");
    EXPECT_EQ(exported(two, ExportFormat::json_array),
              "[\n{\"a`b\":1,\"c\":\"x\"},\n{\"a`b\":2,\"c\":null}\n]\n");
    EXPECT_EQ(exported(two, ExportFormat::sql_insert),
              "INSERT INTO `tb_name` (`a``b`, `c`) VALUES (1, 'x');\n"
              "INSERT INTO `tb_name` (`a``b`, `c`) VALUES (2, NULL);\n");
    // With no rows, CSV still has its header and a JSON array is still a valid document, but JSON
    // lines has nothing to write.
    const auto none = fetch(*utf8, "select 1 as a from dual where false");
    EXPECT_EQ(exported(none, ExportFormat::csv), "a\r\n");
    EXPECT_EQ(exported(none, ExportFormat::json_array), "[]\n");
    EXPECT_EQ(exported(none, ExportFormat::json_lines), "");

    // A part of the result, past the first megabyte the writer holds.
    const auto many = fetch(*utf8, "select seq, repeat('y', 100) as r from seq_1_to_30000");
    ui::ExportJob job = ui::ExportJob::whole(many, ExportFormat::tsv);
    // Rows of a job count from 0 without the names, while seq starts at 1: index 29998 holds
    // 29999, and the end set by whole() leaves 30000 as the last.
    job.row_begin = 29998;
    job.column_begin = 0;
    // The end is exclusive, so 0 to 1 is the seq column alone.
    job.column_end = 1;
    job.with_names = false;
    EXPECT_EQ(ui::export_text(job), "29999\n30000\n");
    std::size_t blocks = 0, bytes = 0;
    ui::ExportControl control;
    EXPECT_TRUE(ui::write_export(
        ui::ExportJob::whole(many, ExportFormat::csv),
        [&](std::string_view block) {
            ++blocks;
            bytes += block.size();
            return true;
        },
        &control));
    // 30000 rows of over 100 bytes make more than 3 MB, so the sink has to be called several
    // times.
    EXPECT_GT(blocks, 1u);
    // The blocks together must be as long as the text from export_text, so nothing is lost or
    // repeated where one block ends and the next begins.
    EXPECT_EQ(bytes, exported(many, ExportFormat::csv).size());
    // 30000 rows times 2 columns; the header names are not counted.
    EXPECT_EQ(control.cells_done.load(), 60000u);
    // A sink that refuses a block stops the export.
    EXPECT_FALSE(ui::write_export(ui::ExportJob::whole(many, ExportFormat::csv),
                                  [](std::string_view) { return false; }));
}

// Copied INSERTs run back in the session's own sql_mode rebuild every value
// exactly, backslashes, quotes and control characters included.
TEST(ResultExport, InsertCopiesRebuildTheSameValuesInEverySqlMode) {
    REQUIRE_SERVER();
    test::ScratchDatabase scratch("roundtrip");
    auto user = test::connect(scratch.name());
    // Both tables share this definition, so that their checksums can be compared later. The copy
    // goes into tb_name because that is the table name the export writes.
    const char* table = "(id int, t varchar(200) character set utf8mb4, l varchar(50) "
                        "character set latin1, b varbinary(50), d decimal(40,10), f double, "
                        "dt datetime, n text)";
    ASSERT_TRUE(user->execute(std::string("create table source ") + table).status);
    ASSERT_TRUE(user->execute(std::string("create table tb_name ") + table).status);
    // This statement itself relies on backslash escapes, so it runs before the loop changes
    // sql_mode. Two layers of escaping apply: '\\\\n' in C++ is '\\n' in SQL, which stores a
    // backslash and the letter n, not a line break.
    ASSERT_TRUE(
        user->execute("insert into source values "
                      "(1, 'it''s', 'caf\xc3\xa9', x'00', 1.5, 0.1, '2024-01-02 03:04:05', null),"
                      "(2, 'line\\nbreak\\r\\nand cr', 'a\\\\b', x'5c27', -0.0000000001, -2e-308,"
                      " null, ''),"
                      "(3, 'nul\\0byte and ctrl-z\\Z', '\\\\n', x'0a0d1a', "
                      "-123456789012345678901234567890.1234567890, 1e308, null, 'NULL'),"
                      "(4, 'say \"hi\" \\\\ back\\\\slash', '\\'', x'', 0, 3, null, '\\t tab'),"
                      "(5, '\xf0\x9f\x98\x80 emoji \xe4\xb8\xad', '\\\\', null, null, null, null,"
                      " '\\\\\\''), (6, '', '', x'ff', 7, 0, null, '\x7f del')")
            .status);
    const auto rows = fetch(*user, "select * from source order by id");
    // Six rows and the names, which take row 0.
    ASSERT_EQ(rows->row_count(), 7u);
    // The text is made once, before the loop, so each mode has to accept the very same statements.
    const std::string copy = exported(rows, ExportFormat::sql_insert);
    const auto source_sum = fetch(*user, "checksum table source");
    // The leading comma joins each entry to STRICT_ALL_TABLES below; the empty entry leaves strict
    // mode alone.
    const std::string modes[] = {"", ",NO_BACKSLASH_ESCAPES", ",ANSI_QUOTES",
                                 ",NO_BACKSLASH_ESCAPES,ANSI_QUOTES"};
    for (const std::string& mode : modes) {
        SCOPED_TRACE("sql_mode" + mode);
        // Strict mode makes the server refuse a value that is out of range or too long, instead of
        // storing a changed one with a warning.
        ASSERT_TRUE(user->execute("set sql_mode = 'STRICT_ALL_TABLES" + mode + "'").status);
        ASSERT_TRUE(user->execute("truncate table tb_name").status);
        std::size_t start = 0, statements = 0;
        while (start < copy.size()) {
            // Safe as a separator only because line breaks inside values are written in hex, so a
            // raw one occurs just at the end of a statement.
            const std::size_t end = copy.find(";\n", start);
            ASSERT_NE(end, std::string::npos);
            const std::string statement = copy.substr(start, end - start);
            const db::Outcome outcome = user->execute(statement);
            EXPECT_TRUE(outcome.status)
                << statement << ": " << (outcome.status ? "" : outcome.error());
            // Skips the semicolon and the line break, so the loop ends exactly at the end of the
            // text.
            start = end + 2;
            ++statements;
        }
        EXPECT_EQ(statements, 6u);
        // Reads back under the same mode in each round, so that only the inserts differ.
        ASSERT_TRUE(user->execute("set sql_mode = ''").status);
        // Value by value, as bytes, and the server's own checksum.
        const auto back = fetch(*user, "select * from tb_name order by id");
        ASSERT_EQ(back->row_count(), rows->row_count());
        // Starts at 1, as row 0 holds the column names.
        for (std::size_t r = 1; r < rows->row_count(); ++r)
            for (std::size_t c = 0; c < rows->column_count(); ++c) {
                // Compared apart from the text, because column n holds both a NULL (id 1) and an
                // empty string (id 2), which must not be swapped.
                EXPECT_EQ(back->is_null(r, c), rows->is_null(r, c)) << r << "," << c;
                EXPECT_EQ(back->cell(r, c), rows->cell(r, c)) << r << "," << c;
            }
        const auto sum = fetch(*user, "checksum table tb_name");
        // Row 1, column 1 is the checksum; column 0 holds the table's name, which differs.
        EXPECT_EQ(sum->cell(1, 1), source_sum->cell(1, 1));
    }
}
