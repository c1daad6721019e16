/*
 * Fills the benchmark tables, runs children in pairs and reduces their figures to medians, and
 * asks the server for its own timings. A parent program makes its tables first, then
 * compare_children() starts the children through run_child(), and each child reports through
 * print(), whose line format run_child() reads back. The table makers go through db::User, while
 * raw_fetch() and the slow log functions use bare C API connections, a new one for each call. To
 * time a statement on the server, a ServerTimes must be alive, server_now() is called before the
 * statement and server_seconds() after it.
 */
#include "bench/support.h"

#include "db/handles.h"
#include "db/user.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace sqlpane::bench {

std::string select_all() {
    return std::string("select * from ") + database + "." + table;
}

// The steady clock has no fixed starting date but never jumps when the system time is set, so only
// differences between two calls mean anything.
double now_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Turns a failed outcome into an exception that names the step, so that setup stops at the first
// error.
static void must(db::Outcome outcome, const std::string& what) {
    if (!outcome.status)
        throw std::runtime_error(what + ": " + outcome.error());
}

// The name alone decides whether the table is there. After a change to its columns or fill below,
// the old table has to be dropped before the change takes effect.
void ensure_table() {
    Server s;
    db::User user(s, "");
    must(user.execute(std::string("create database if not exists ") + database), "create database");
    db::Outcome existing =
        user.execute(std::string("select count(*) from information_schema.tables "
                                 "where table_schema='") +
                     database + "' and table_name='" + table + "'");
    if (existing.status && existing.rows().cell(1, 0) == "1")
        return;
    std::cerr << "creating rows in " << database << "." << table << "...\n";
    must(user.execute(std::string("create table ") + database + "." + table +
                      " (id int primary key, name varchar(40), amount decimal(12,2), "
                      "created datetime, note text null, flag tinyint, code char(8), "
                      "ratio double)"),
         "create table");
    // seq_1_to_1000000 is a virtual table of MariaDB's sequence engine, looked up in the current
    // database. This connection began without one, so the insert needs this first.
    must(user.execute(std::string("use ") + database), "use database");
    // Row 10, for example, is 'name-10', 12.50, 2020-01-01 00:00:10, a null note (every tenth row
    // has one), flag 0, code '00000010' and a ratio of about 1.43.
    must(user.execute(std::string("insert into ") + database + "." + table +
                      " select seq, concat('name-', seq), seq * 1.25, "
                      "'2020-01-01' + interval seq second, "
                      "if(seq % 10 = 0, null, concat('note ', seq)), seq % 2, "
                      "lpad(seq % 100000, 8, '0'), seq / 7 from seq_1_to_" +
                      std::to_string(table_rows)),
         "fill table");
}

std::string select_from(const std::string& table_name) {
    return std::string("select * from ") + database + "." + table_name;
}

void ensure_text_tables() {
    Server s;
    // The database is the connection's default here, which lets the statements below leave it out
    // of table names. It must exist already; ensure_table() creates it.
    db::User user(s, database);
    const std::string words = "'the','quick','brown','fox','jumps','over','a','lazy','dog',"
                              "'while','seven','wizards','quietly','watch','from','afar'";
    // Gives an SQL expression, not a word: the server picks one of the 16 words for each row. With
    // mul 3, row 5 gives 15 % 16 = 15, and elt(), which counts from 1, takes the 16th, 'afar'. A
    // change to the number of words has to change the 16 too.
    auto word = [&](int mul) {
        return "elt(1 + (seq * " + std::to_string(mul) + ") % 16, " + words + ")";
    };
    // Twenty words joined by spaces. The multipliers are odd and so share no factor with 16: each
    // position goes through all 16 words in any 16 rows running.
    std::string sentence = "concat_ws(' '";
    for (int mul : {1, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59, 61, 67, 71})
        sentence += ", " + word(mul);
    sentence += ")";
    const std::string n = std::to_string(table_rows);
    // Each entry is a table name and the select that both defines its columns and fills it. In
    // prose the cut moves with the row: row 60 is cut at 120 characters, row 61 at 60 again.
    const std::pair<const char*, std::string> tables[] = {
        {"prose", "select seq as id, left(concat(upper(left(" + sentence + ", 1)), substr(" +
                      sentence + ", 2)), 60 + seq % 61) as sentence from seq_1_to_" + n},
        {"multiline", "select seq as id, concat('first part of ', seq, '\nand the second') as v "
                      "from seq_1_to_" +
                          n},
        {"mixed", "select seq as id, elt(1 + seq % 5, concat('iiii', seq), concat('WWWW', seq), "
                  "concat('ä¸­æ', seq), concat('ð', seq), "
                  "concat('mixed W i å­ ', seq)) as v from seq_1_to_" +
                      n},
        // One line each, wider than the grid's wrap width, 300,000 rows.
        {"wide", "select seq as id, left(concat(" + sentence + ", ' ', " + sentence + ", ' ', " +
                     sentence + "), 200) as v from seq_1_to_300000"},
        // Fixed-format sentences all of one length.
        {"fixed", "select seq as id, concat('Customer order #', lpad(seq, 7, '0'), "
                  "' shipped to Warehouse Avenue, Toronto') as v from seq_1_to_" +
                      n},
    };
    // Each table is looked up by itself, so a run makes just those still absent.
    for (const auto& [name, select] : tables) {
        db::Outcome existing = user.execute(
            std::string("select count(*) from information_schema.tables where table_schema='") +
            database + "' and table_name='" + name + "'");
        if (existing.status && existing.rows().cell(1, 0) == "1")
            continue;
        std::cerr << "creating rows in " << database << "." << name << "...\n";
        must(user.execute(std::string("create table ") + name + " charset utf8mb4 engine=InnoDB " +
                          select),
             std::string("create ") + name);
    }
}

namespace {

// Opens a connection with no default database, so statements sent through it must name their
// tables in full. On failure the message is copied into the exception before the handle is
// released.
db::ConnectionHandle connect_plainly() {
    Server s;
    db::ConnectionHandle connection(mysql_init(nullptr));
    // Options apply to the connection about to be made, so this has to come before
    // mysql_real_connect().
    mysql_options(connection.get(), MYSQL_SET_CHARSET_NAME, s.charset.c_str());
    if (!mysql_real_connect(connection.get(), s.host.c_str(), s.user.c_str(), s.password.c_str(),
                            nullptr, 0, nullptr, 0))
        throw std::runtime_error(mysql_error(connection.get()));
    return connection;
}

// The first row of a statement's result, or none.
std::vector<std::string> first_row(MYSQL* connection, const std::string& sql) {
    if (mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())))
        throw std::runtime_error(mysql_error(connection));
    // A statement such as "set global" has no result set; the pointer is then null and the caller
    // gets an empty vector.
    db::ResultHandle result(mysql_store_result(connection));
    std::vector<std::string> values;
    if (MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        // An SQL null becomes an empty string, and the two cannot be told apart afterwards. The
        // lengths keep values whole that hold zero bytes.
        for (unsigned c = 0; c < mysql_num_fields(result.get()); ++c)
            values.emplace_back(row[c] ? row[c] : "", row[c] ? lengths[c] : 0);
    }
    return values;
}

// Escaping can double every byte and adds a closing zero, so 5 bytes need room for 11; the
// returned length then trims the string. The connection is passed because its character set
// governs the escaping.
std::string quoted(MYSQL* connection, const std::string& text) {
    std::string out(text.size() * 2 + 1, '\0');
    out.resize(mysql_real_escape_string(connection, out.data(), text.data(),
                                        static_cast<unsigned long>(text.size())));
    return "'" + out + "'";
}

} // namespace

unsigned long long raw_fetch(const std::string& sql) {
    db::ConnectionHandle connection = connect_plainly();
    if (mysql_real_query(connection.get(), sql.data(), static_cast<unsigned long>(sql.size())))
        throw std::runtime_error(mysql_error(connection.get()));
    // The whole result is held in this process before the first row is walked, so its memory grows
    // with the table. Unlike in first_row(), a statement without a result is an error here.
    db::ResultHandle result(mysql_store_result(connection.get()));
    if (!result)
        throw std::runtime_error(mysql_error(connection.get()));
    const unsigned columns = mysql_num_fields(result.get());
    unsigned long long bytes = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        for (unsigned c = 0; c < columns; ++c)
            bytes += row[c] ? lengths[c] : 0;
    }
    return bytes;
}

// Sorts its own copy, leaving the caller's order alone. {3, 1, 2} gives 2 and {4, 1, 2, 3} gives
// 2.5. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Ratios are taken within each pair and the median comes last, so a machine that slows down midway
// weighs on both sides of a pair. The ratio can therefore differ from that of the two medians: a
// of 1, 2, 4 against b of 3, 2, 4 gives ratios 3, 1, 1 and a median of 1, though the medians are 2
// and 3. `pairs` must be at least 1.
Comparison compare_children(const std::vector<std::string>& a, const std::string& a_figure,
                            const std::vector<std::string>& b, const std::string& b_figure,
                            int pairs) {
    std::vector<double> af, bf, ar, br, figure_ratio, rss_ratio, cpu_ratio;
    std::vector<ChildRun> a_runs, b_runs;
    for (int i = 0; i < pairs; ++i) {
        // Which runs first alternates, so that neither gains from the order.
        ChildRun first, second;
        // Whatever the order of running, `first` holds a's run and `second` b's. With five pairs,
        // a leads in three and b in two.
        if (i % 2 == 0) {
            first = run_child(a);
            second = run_child(b);
        } else {
            second = run_child(b);
            first = run_child(a);
        }
        af.push_back(first.figures[a_figure]);
        bf.push_back(second.figures[b_figure]);
        ar.push_back(first.peak_rss_mib);
        br.push_back(second.peak_rss_mib);
        figure_ratio.push_back(bf.back() / af.back());
        rss_ratio.push_back(br.back() / ar.back());
        cpu_ratio.push_back(second.cpu_s / first.cpu_s);
        // Moved only now that the figures above have been read out of them.
        a_runs.push_back(std::move(first));
        b_runs.push_back(std::move(second));
    }
    return {median(af),        median(bf),           median(ar),
            median(br),        median(figure_ratio), median(rss_ratio),
            median(cpu_ratio), std::move(a_runs),    std::move(b_runs)};
}

// A session takes its long_query_time from the global value when it connects, so the statement to
// be timed needs a connection opened after this.
ServerTimes::ServerTimes() try {
    db::ConnectionHandle connection = connect_plainly();
    const std::vector<std::string> was =
        first_row(connection.get(), "select @@global.slow_query_log, @@global.log_output, "
                                    "@@global.long_query_time");
    // Built from the old values before anything is changed. It reads, for example, "set global
    // slow_query_log = 0, global log_output = 'FILE', global long_query_time = 10.000000"; only
    // the middle one is text and needs quotes.
    const std::string restore = "set global slow_query_log = " + was.at(0) +
                                ", global log_output = " + quoted(connection.get(), was.at(1)) +
                                ", global long_query_time = " + was.at(2);
    // Every statement, into a table that a query can read.
    first_row(connection.get(), "set global log_output = 'TABLE', global long_query_time = 0, "
                                "global slow_query_log = 1");
    // Kept only once the settings have really changed: an empty restore_ tells the destructor
    // there is nothing to put back.
    restore_ = restore;
} catch (const std::exception& e) {
    // The figures against the server's time are left out; the others stand.
    std::cerr << "the server's slow query log could not be turned on: " << e.what() << "\n";
}

ServerTimes::~ServerTimes() {
    if (restore_.empty())
        return;
    // An exception leaving a destructor would end the program, so a failure here is only reported.
    try {
        db::ConnectionHandle connection = connect_plainly();
        first_row(connection.get(), restore_);
    } catch (const std::exception& e) {
        std::cerr << "the slow query log's settings were not put back: " << e.what() << "\n";
    }
}

// The server's clock, to the microsecond, because server_seconds() compares it with start times
// that the server wrote.
std::string server_now() {
    db::ConnectionHandle connection = connect_plainly();
    return first_row(connection.get(), "select now(6)").at(0);
}

// The text must equal the logged statement exactly, so pass the same string that was run. Of
// several runs since then, the latest counts.
double server_seconds(const std::string& sql, const std::string& since) {
    db::ConnectionHandle connection = connect_plainly();
    const std::vector<std::string> row = first_row(
        connection.get(), "select time_to_sec(query_time) from mysql.slow_log where sql_text = " +
                              quoted(connection.get(), sql) +
                              " and start_time >= " + quoted(connection.get(), since) +
                              " order by start_time desc limit 1");
    return row.empty() ? 0 : std::strtod(row[0].c_str(), nullptr);
}

// Three decimals: 0.12345 is printed as 0.123. The flush sends the line on at once, since output
// into a pipe is otherwise held back in a buffer.
void print(const std::string& name, double value) {
    std::printf("%s: %.3f\n", name.c_str(), value);
    std::fflush(stdout);
}

} // namespace sqlpane::bench

namespace sqlpane::bench {

int cli_script_child(const std::string& script) {
    // The clock's tick count in the name keeps one run's file apart from the next.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("sqlpane_bench_" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".sql");
    if (std::FILE* f = std::fopen(path.string().c_str(), "w")) {
        std::fwrite(script.data(), 1, script.size(), f);
        std::fclose(f);
    }
    // The client shares this process's standard output, so the script's rows come out there ahead
    // of the wall_s line.
    const std::string command = "MYSQL_PWD='" + std::string(default_password) +
                                "' mariadb --no-defaults -uroot -h localhost < " + path.string();
    // The script is already written, so the time covers the shell, the client's start and its
    // connection as well as the statements.
    const double start = now_seconds();
    const int status = std::system(command.c_str());
    const double elapsed = now_seconds() - start;
    std::error_code ignored;
    // Removed before the status is looked at, so a failed run leaves no file behind either. With
    // the error code passed, a failed removal does not throw.
    std::filesystem::remove(path, ignored);
    // Whatever the client's failing status, the child returns 1 and prints no time.
    if (status != 0)
        return 1;
    print("wall_s", elapsed);
    return 0;
}

} // namespace sqlpane::bench
