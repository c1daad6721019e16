#pragma once

#include "db/login.h"
#include "sqlpane/build_settings.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// Shared by the benchmark programs: the million-row table, child processes
// measured one at a time, and the `name: value` lines they print.
namespace sqlpane::bench {

inline constexpr const char* database = "sqlpane_bench";
inline constexpr const char* table = "wide";
inline constexpr long table_rows = 1000000;

struct Server : db::Login {
    Server() : db::Login{"root", default_password, "localhost", "utf8mb4", 0, {}, {}} {}
};

// Creates the 1,000,000 x 8 table unless it is already there.
void ensure_table();

// Tables of the text users have, 1,000,000 rows each: `prose` (sentences of
// 60 to 120 bytes), `multiline` (one line break in every value) and `mixed`
// (narrow and wide letters, CJK and emoji). Made unless already there.
void ensure_text_tables();
std::string select_from(const std::string& table_name);

// "select * from sqlpane_bench.wide"
std::string select_all();

double now_seconds();

// Fetches the whole table with the raw C API (store the result, then walk
// every cell with mysql_fetch_lengths) and returns the bytes seen.
unsigned long long raw_fetch(const std::string& sql = select_all());

// What a child run reported: its `name: value` lines and its peak RSS in MiB.
struct ChildRun {
    std::map<std::string, double> figures;
    double peak_rss_mib = 0;
    double cpu_s = 0; // user and system time of the child itself
};

// Runs this program again with the given arguments and waits for it.
ChildRun run_child(const std::vector<std::string>& args);

// Reads every byte of this process's spill file (the open file in the
// cache folder) plainly, 1 MiB at a time from its start; the seconds it
// took, or 0 when there is none.
double read_spill_file();

double median(std::vector<double> values);

// Runs two kinds of child in turns, `pairs` times, and gives the medians of
// a figure each reports, of their peak memory, and of the ratios b / a.
struct Comparison {
    double a_figure, b_figure, a_rss_mib, b_rss_mib, figure_ratio, rss_ratio, cpu_ratio;
    std::vector<ChildRun> a_runs, b_runs; // every run of each kind, for its other figures
};
Comparison compare_children(const std::vector<std::string>& a, const std::string& a_figure,
                            const std::vector<std::string>& b, const std::string& b_figure,
                            int pairs);

void print(const std::string& name, double value);

// The server's own time for a statement, from its slow query log: while a
// `ServerTimes` lives, the server logs every statement to `mysql.slow_log`
// (its settings are put back after), and `server_seconds(sql)` reads the
// `Query_time` of the last run of `sql` begun at `since` (the server's
// `now(6)`, from `server_now()`) or later; 0 when none is logged. Against it,
// a client's time is told apart from a server that ran slower this time.
class ServerTimes {
  public:
    ServerTimes();
    ~ServerTimes();
    ServerTimes(const ServerTimes&) = delete;
    ServerTimes& operator=(const ServerTimes&) = delete;

  private:
    std::string restore_;
};
std::string server_now();
double server_seconds(const std::string& sql, const std::string& since);

// A child's whole work: the command-line client (`mariadb < file`) running
// `script`, written to a file first; prints `wall_s` and returns the exit status.
int cli_script_child(const std::string& script);

// This process's resident memory now and its peak, in MiB; the peak can be
// started afresh.
double rss_mib();
double peak_rss_mib();
// Of the resident memory, the process's own (not files mapped or cached).
double anon_rss_mib();
void reset_peak_rss();

} // namespace sqlpane::bench
