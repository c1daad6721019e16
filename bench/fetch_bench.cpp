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
        db::User user(s.name, s.password, s.host, s.charset, "");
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
        std::vector<double> raw_wall, exec_wall, raw_rss, exec_rss, wall_ratio, rss_ratio;
        for (int i = 0; i < 5; ++i) {
            bench::ChildRun raw = bench::run_child({"raw"});
            bench::ChildRun exec = bench::run_child({"execute"});
            raw_wall.push_back(raw.figures["wall_s"]);
            exec_wall.push_back(exec.figures["wall_s"]);
            raw_rss.push_back(raw.peak_rss_mib);
            exec_rss.push_back(exec.peak_rss_mib);
            wall_ratio.push_back(exec.figures["wall_s"] / raw.figures["wall_s"]);
            rss_ratio.push_back(exec.peak_rss_mib / raw.peak_rss_mib);
        }
        bench::print("raw_fetch_wall_s", bench::median(raw_wall));
        bench::print("execute_wall_s", bench::median(exec_wall));
        bench::print("raw_fetch_peak_rss_mib", bench::median(raw_rss));
        bench::print("execute_peak_rss_mib", bench::median(exec_rss));
        bench::print("execute_over_raw_wall", bench::median(wall_ratio));
        bench::print("execute_over_raw_peak_rss", bench::median(rss_ratio));
    } catch (const std::exception& e) {
        std::cerr << "fetch_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
