// User::execute of a 1,000,000 x 8 select against the raw C API (store the
// result, walk every cell), each run in a process of its own so that their
// peak memory can be compared.
#include "bench/support.h"

#include "db/user.h"

#include <cstring>
#include <iostream>

using namespace sqlpane;

static int child(const std::string& mode) {
    const double start = bench::now_seconds();
    if (mode == "raw") {
        bench::raw_fetch();
    } else {
        bench::Server s;
        db::User user(s, "");
        db::Outcome outcome = user.execute(bench::select_all());
        if (!outcome.status) {
            std::cerr << outcome.error() << "\n";
            return 1;
        }
    }
    bench::print("wall_s", bench::now_seconds() - start);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1)
        return child(argv[1]);
    try {
        bench::ensure_table();
        const bench::Comparison c =
            bench::compare_children({"raw"}, "wall_s", {"execute"}, "wall_s", 9);
        bench::print("raw_fetch_wall_s", c.a_figure);
        bench::print("execute_wall_s", c.b_figure);
        bench::print("raw_fetch_peak_rss_mib", c.a_rss_mib);
        bench::print("execute_peak_rss_mib", c.b_rss_mib);
        bench::print("execute_over_raw_wall", c.figure_ratio);
        bench::print("execute_over_raw_peak_rss", c.rss_ratio);
        bench::print("execute_over_raw_client_cpu", c.cpu_ratio);
    } catch (const std::exception& e) {
        std::cerr << "fetch_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
