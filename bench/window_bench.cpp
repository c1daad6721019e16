// The real window connected to the server: from run_mi_code on a
// 1,000,000-row select to the table painted, against the raw C API fetch of
// the same result, each in a process of its own for peak memory.
#include "bench/support.h"

#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/query_runner.h"
#include "ui/result_grid.h"
#include "ui/theme.h"

#include <QApplication>

#include <cstdio>
#include <iostream>

using namespace sqlpane;

namespace {

// Dialogs that only say on standard error what they would have shown.
class NoDialogs : public ui::Dialogs {
  public:
    void error(const QString& title, const QString& message) override {
        std::cerr << title.toStdString() << ": " << message.toStdString() << "\n";
        failed = true;
    }
    void info(const QString&, const QString&) override {}
    bool ask(const QString&, const QString&) override { return true; }
    bool failed = false;
};

int window_child(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::apply_dark_theme(app);
    NoDialogs dialogs;
    std::FILE* devnull = std::fopen("/dev/null", "w");
    ui::App window(&dialogs, [devnull](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), devnull);
        std::fputc('\n', devnull);
    });
    window.show();
    app.processEvents();

    bench::Server s;
    ui::AppState& state = window.state();
    state.user_db = std::make_unique<db::User>(s, "");
    state.user_db_check = true;
    state.com->setPlainText(QString::fromStdString(bench::select_all()));

    const double start = bench::now_seconds();
    ui::run_mi_code(state);
    state.table->repaint();
    const double elapsed = bench::now_seconds() - start;
    if (dialogs.failed || state.table->row_count() != bench::table_rows + 1)
        return 1;
    bench::print("run_to_painted_s", elapsed);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "raw") {
        const double start = bench::now_seconds();
        bench::raw_fetch();
        bench::print("wall_s", bench::now_seconds() - start);
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "window")
        return window_child(argc, argv);
    try {
        bench::ensure_table();
        const bench::Comparison c =
            bench::compare_children({"raw"}, "wall_s", {"window"}, "run_to_painted_s", 5);
        bench::print("raw_fetch_wall_s", c.a_figure);
        bench::print("run_to_painted_s", c.b_figure);
        bench::print("raw_fetch_peak_rss_mib", c.a_rss_mib);
        bench::print("window_peak_rss_mib", c.b_rss_mib);
        bench::print("run_to_painted_over_raw_fetch", c.figure_ratio);
        bench::print("window_peak_rss_over_raw_fetch", c.rss_ratio);
    } catch (const std::exception& e) {
        std::cerr << "window_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
