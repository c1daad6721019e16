// The real window connected to the server: from run_mi_code on a
// 1,000,000-row select to the table painted, against the raw C API fetch of
// the same result, each in a process of its own for peak memory (and the same
// past the server's query cache, against the server's own time for each
// run); the longest the window's event loop went without a turn meanwhile;
// and how soon the window is ready again after Escape during a long
// statement; and the run then the save of the whole result as CSV, against
// the command-line client's batch output of the same select to a file; and
// from Control+Q on a 12,000,000-row select to its first rows painted,
// against the command-line client's first line with --quick.
// Then on the spilled result, the count of a rarely found text in every
// cell (against a plain read of the spill file), the same text filtered in one column, and sorts by
// an integer and by sentences (the window's longest wait and the program's own memory meanwhile,
// the text sort against the server's ORDER BY of the same rows); a sort of 1,000,000 sentences held
// in memory against the server's ORDER BY of them; and a script of 100 selects to every result in
// its tab, against the command-line client running the same script. `window_bench core` takes the
// first of these figures alone (the Windows build has no command-line client to hold the others
// against).
#include "bench/command_line_client.h"
#include "bench/no_dialogs.h"
#include "bench/support.h"
#include "bench/window_calls.h"
#include "tests/support/offscreen_screen.h"

#include "ui/app.h"
#include "ui/database_calls.h"
#include "ui/editor/query_runner.h"
#include "ui/editor/sql_editor.h"
#include "ui/export/result_transfer.h"
#include "ui/grid/result_find.h"
#include "ui/grid/result_frame.h"
#include "ui/grid/result_grid.h"
#include "ui/grid/result_order.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

using namespace sqlpane;

namespace {

struct Connected {
    bench::NoDialogs dialogs;
    std::FILE* devnull = std::fopen("/dev/null", "w");
    ui::App window{&dialogs, [this](const std::string& line) {
                       std::fwrite(line.data(), 1, line.size(), devnull);
                       std::fputc('\n', devnull);
                   }};
    Connected() {
        window.show();
        QApplication::processEvents();
        bench::Server s;
        window.state().user_db = std::make_shared<db::User>(s, "");
        window.state().user_db_check = true;
    }
    ~Connected() { std::fclose(devnull); }
};

// The million rows, or with `uncached` past the server's query cache: the
// server then reads and formats them each time, and the fetch is slower.
std::string core_select(bool uncached) {
    return uncached ? "select sql_no_cache" + bench::select_all().substr(6) : bench::select_all();
}

int window_child(Connected& c, bool uncached) {
    ui::AppState& state = c.window.state();
    state.com->setPlainText(QString::fromStdString(core_select(uncached)));

    // A 10 ms timer on the window's thread: the widest gap between its ticks
    // is the longest the window could not answer.
    double last_tick = bench::now_seconds(), widest_gap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = bench::now_seconds();
        widest_gap = std::max(widest_gap, now - last_tick);
        last_tick = now;
    });
    ticker.start(10);
    // A user following the rows as they arrive: Control+End every 100 ms.
    QTimer follower;
    QObject::connect(&follower, &QTimer::timeout, [&] {
        if (!state.table->streaming())
            return;
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(state.table, &end);
    });
    follower.start(100);

    const std::string since = uncached ? bench::server_now() : "";
    const double start = bench::now_seconds();
    last_tick = start;
    ui::run_mi_code(state);
    bench::wait_for_call(c.window);
    state.table->repaint();
    const double elapsed = bench::now_seconds() - start;
    widest_gap = std::max(widest_gap, bench::now_seconds() - last_tick);
    if (c.dialogs.failed || state.table->row_count() != bench::table_rows + 1)
        return 1;
    bench::print("run_to_painted_s", elapsed);
    bench::print("max_event_gap_ms_during_fetch", widest_gap * 1000);
    if (uncached)
        bench::print("server_s", bench::server_seconds(core_select(true), since));
    return 0;
}

// The first rows of a select too long to wait for.
const std::string long_select = std::string("select seq, concat('row ', seq) as v from ") +
                                bench::database + ".seq_1_to_12000000";

// Control+Q on the long select until the first rows are painted: how long
// from Control+Q, and from the first row's arrival in the program. Then
// Escape, rather than wait for twelve million rows.
int first_child(Connected& c) {
    ui::AppState& state = c.window.state();
    state.com->setPlainText(QString::fromStdString(long_select));
    double painted = 0;
    struct FirstPaint : QObject {
        double* at;
        bool eventFilter(QObject* target, QEvent* event) override {
            auto* grid = static_cast<ui::ResultGrid*>(target);
            if (event->type() != QEvent::Paint || !grid->streaming() || *at != 0)
                return false;
            grid->removeEventFilter(this);
            QApplication::sendEvent(grid, event); // painted here, then timed
            *at = bench::now_seconds();
            return true;
        }
    } first;
    first.at = &painted;
    state.table->installEventFilter(&first);
    const double start = bench::now_seconds();
    ui::run_mi_code(state);
    while (painted == 0 && c.window.calls().busy())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double first_row =
        static_cast<double>(c.window.calls().progress().first_row_ns.load()) / 1e9;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(state.com, &escape);
    bench::wait_for_call(c.window);
    if (painted == 0 || first_row == 0)
        return 1;
    bench::print("first_paint_s", painted - start);
    bench::print("first_screen_after_first_row_ms", (painted - first_row) * 1000);
    return 0;
}

std::string scratch_file(const char* stem);

// Five words, each picked by its own digits of seq in base 16: a million
// sentences that share their first words as sorted text does.
std::string sentence() {
    const std::string words = "'the','quick','brown','fox','jumps','over','a','lazy','dog',"
                              "'while','seven','wizards','quietly','watch','from','afar'";
    std::string text = "concat_ws(' '";
    for (const char* digit : {"seq div 65536", "seq div 4096", "seq div 256", "seq div 16", "seq"})
        text += std::string(", elt(1 + (") + digit + ") % 16, " + words + ")";
    return text + ")";
}

// A result of 4,000,000 x 8 (or as many rows as SQLPANE_BENCH_SPILL_ROWS
// says) fetched with SQLPANE_SPILL_MIB=64: most of it goes to the spill file.
std::string spill_select() {
    const char* rows = std::getenv("SQLPANE_BENCH_SPILL_ROWS");
    return "select seq, seq * 2 as b, concat('name ', seq) as c, seq % 1000 as d, " + sentence() +
           " as e, seq * 1.5 as f, date_add('2020-01-01', interval seq % 3000 day) as g, "
           "repeat('t', 10 + seq % 20) as h from " +
           bench::database + ".seq_1_to_" + (rows && *rows ? rows : "4000000");
}

// Waits for a sort or filter of the result in view to end.
void wait_for_order(ui::ResultOrder* order) {
    bench::wait_until([order] { return !order->busy(); });
}

int raw_spill_child() {
    const double start = bench::now_seconds();
    bench::raw_fetch(spill_select());
    bench::print("wall_s", bench::now_seconds() - start);
    return 0;
}

// Control+Q to painted on the spilled result, then the view at the end
// repainted, then the whole result saved as CSV; the process's own memory
// (RssAnon) sampled every 10 ms throughout.
int spill_child(Connected& c) {
    ui::AppState& state = c.window.state();
    double peak_anon = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout,
                     [&] { peak_anon = std::max(peak_anon, bench::anon_rss_mib()); });
    sampler.start(10);
    state.com->setPlainText(QString::fromStdString(spill_select()));
    const double start = bench::now_seconds();
    ui::run_mi_code(state);
    bench::wait_for_call(c.window);
    state.table->repaint();
    const double elapsed = bench::now_seconds() - start;
    const auto rows = state.table->values();
    if (c.dialogs.failed || !rows || rows->spilled_bytes() == 0)
        return 1;
    state.table->vertical_bar()->setValue(state.table->vertical_bar()->maximum());
    state.table->repaint();
    std::vector<double> repaints;
    for (int i = 0; i < 21; ++i) {
        const double t = bench::now_seconds();
        state.table->repaint();
        repaints.push_back((bench::now_seconds() - t) * 1000);
        peak_anon = std::max(peak_anon, bench::anon_rss_mib());
    }
    const QString path = QString::fromStdString(scratch_file("spill.csv"));
    QEventLoop loop;
    bool saved = false;
    QObject::connect(&c.window.transfer(), &ui::ResultTransfer::finished, &loop, [&](bool ok) {
        saved = ok;
        loop.quit();
    });
    if (!c.window.transfer().save(path, ui::ExportFormat::csv))
        return 1;
    loop.exec();
    std::filesystem::remove(path.toStdString());
    peak_anon = std::max(peak_anon, bench::anon_rss_mib());
    if (!saved)
        return 1;
    // Finding a text held by about one row in 3,600, in any cell, to the final count.
    ui::ResultFind* find = c.window.result_area()->find();
    find->open();
    const double find_start = bench::now_seconds();
    find->field()->setText(QStringLiteral("name 777"));
    bench::wait_until([find] { return !find->busy(); });
    const double find_count = bench::now_seconds() - find_start;
    if (!find->count_line()->text().endsWith(QStringLiteral(" matches")))
        return 1;
    // From the top, a text held by a row of the first screenful: the last
    // keystroke to the match in view and painted.
    find->field()->clear();
    state.table->go_to(1, 0);
    state.table->repaint();
    const double first_start = bench::now_seconds();
    find->field()->setText(QStringLiteral("name 12"));
    bench::wait_until([&] { return state.table->current_row() != 1 || !find->busy(); });
    state.table->repaint();
    const double first_match = bench::now_seconds() - first_start;
    if (state.table->cell_text(state.table->current_row(), 2) != QStringLiteral("name 12"))
        return 1;
    find->close_find();
    // The same bytes read plainly from the spill file, in the order written.
    const double scan = bench::read_spill_file();
    if (scan <= 0)
        return 1;
    bench::print("find_count_s", find_count);
    bench::print("spill_scan_s", scan);
    bench::print("find_count_over_spill_scan", find_count / scan);
    bench::print("find_first_match_ms", first_match * 1000);
    sampler.stop(); // the sorts' memory is measured apart
    peak_anon = std::max(peak_anon, bench::anon_rss_mib());

    // The same text in the names' column, filtered to the final count.
    ui::ResultOrder* order = c.window.result_area()->order();
    const double filter_start = bench::now_seconds();
    order->set_filters({QString(), QString(), QStringLiteral("name 777")});
    wait_for_order(order);
    bench::print("filter_contains_s", bench::now_seconds() - filter_start);
    if (order->shown_rows() == 0 || order->shown_rows() == order->total_rows())
        return 1;
    order->set_filters({});
    wait_for_order(order);
    // Sorted by an integer, then by the sentences, while the view scrolls
    // every 100 ms and a 10 ms timer measures the window's longest wait.
    const double int_start = bench::now_seconds();
    order->sort_by(3, false);
    wait_for_order(order);
    bench::print("sort_int_s", bench::now_seconds() - int_start);
    double last_tick = bench::now_seconds(), widest_gap = 0, sort_anon = 0;
    QTimer ticker, scroller;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = bench::now_seconds();
        widest_gap = std::max(widest_gap, now - last_tick);
        last_tick = now;
        sort_anon = std::max(sort_anon, bench::anon_rss_mib());
    });
    int scrolled = 0;
    QObject::connect(&scroller, &QTimer::timeout, [&] {
        QScrollBar* bar = state.table->vertical_bar();
        bar->setValue(int((std::int64_t(++scrolled) * 7919 * 31) % (bar->maximum() + 1)));
    });
    ticker.start(10);
    scroller.start(100);
    const double text_start = bench::now_seconds();
    last_tick = text_start;
    order->sort_by(4, false);
    wait_for_order(order);
    bench::print("sort_text_s", bench::now_seconds() - text_start);
    bench::print("max_event_gap_ms_during_sort", widest_gap * 1000);
    bench::print("sort_peak_anon_mib", sort_anon);
    if (!order->sorted())
        return 1;
    bench::print("run_to_painted_s", elapsed);
    bench::print("spill_peak_anon_mib", peak_anon);
    bench::print("spilled_mib", static_cast<double>(rows->spilled_bytes()) / 1048576.0);
    bench::print("repaint_ms_end", bench::median(repaints));
    return 0;
}

// The spilled result's sentences in utf8mb4_uca1400_ai_ci (the session's
// collation, which orders what is not a table's column): the weights read
// from the server first, into a cache of their own, then the sort.
int uca_sort_child(Connected& c) {
    ui::AppState& state = c.window.state();
    const QTemporaryDir cache_dir;
    state.weights = std::make_shared<db::WeightCache>(cache_dir.path().toStdString());
    const std::string collation = "utf8mb4_uca1400_ai_ci";
    {
        db::User user(state.user_db->login(), bench::database);
        const double start = bench::now_seconds();
        const db::WeightsRead read = state.weights->get(user, collation, user.charset_name());
        bench::print("collation_weights_first_read_ms", (bench::now_seconds() - start) * 1000);
        if (!read.table)
            return 1;
    }
    const int trips_before = state.weights->trips();
    state.com->setPlainText(QStringLiteral("set collation_connection = ") +
                            QString::fromStdString(collation));
    ui::run_mi_code(state);
    bench::wait_for_call(c.window);
    state.com->setPlainText(QString::fromStdString(spill_select()));
    ui::run_mi_code(state);
    bench::wait_for_call(c.window);
    if (c.dialogs.failed || state.table->values()->spilled_bytes() == 0)
        return 1;
    ui::ResultOrder* order = c.window.result_area()->order();
    const double start = bench::now_seconds();
    order->sort_by(4, false);
    wait_for_order(order);
    bench::print("sort_text_uca_s", bench::now_seconds() - start);
    bench::print("collation_weights_trips_after_first_read", state.weights->trips() - trips_before);
    return order->sorted() && order->summary().contains(QString::fromStdString(collation)) ? 0 : 1;
}

// 1,000,000 rows held in memory, sorted by the sentences.
std::string memory_select() {
    return "select seq, " + sentence() + " as e from " + bench::database + ".seq_1_to_1000000";
}

int memory_sort_child(Connected& c) {
    ui::AppState& state = c.window.state();
    state.com->setPlainText(QString::fromStdString(memory_select()));
    ui::run_mi_code(state);
    bench::wait_for_call(c.window);
    if (c.dialogs.failed || state.table->values()->spilled_bytes() != 0)
        return 1;
    ui::ResultOrder* order = c.window.result_area()->order();
    const double start = bench::now_seconds();
    order->sort_by(1, false);
    wait_for_order(order);
    bench::print("wall_s", bench::now_seconds() - start);
    return order->sorted() ? 0 : 1;
}

// The server's part of a sort by the sentences: the ORDER BY query's fetch
// less the plain one's, past the query cache the benchmarks' server keeps,
// so that the server sorts each time.
int server_order_child(const std::string& select_text) {
    const std::string select = "select sql_no_cache" + select_text.substr(6);
    double t = bench::now_seconds();
    bench::raw_fetch(select);
    const double plain = bench::now_seconds() - t;
    t = bench::now_seconds();
    bench::raw_fetch(select + " order by e");
    bench::print("wall_s", std::max(0.001, bench::now_seconds() - t - plain));
    return 0;
}

// A script of 100 selects of 1,000 rows each.
std::string hundred_selects() {
    std::string script;
    for (int i = 0; i < 100; ++i)
        script += "select seq, seq * " + std::to_string(i) + " as n, seq % 7 as d from " +
                  std::string(bench::database) + ".seq_1_to_1000;\n";
    return script;
}

// Control+Shift+Enter on the script until every result is in its tab and the
// last is painted.
int script_child(Connected& c) {
    ui::AppState& state = c.window.state();
    state.com->setPlainText(QString::fromStdString(hundred_selects()));
    const double start = bench::now_seconds();
    QKeyEvent keys(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::sendEvent(state.com, &keys);
    bench::wait_for_call(c.window);
    state.table->repaint();
    const double elapsed = bench::now_seconds() - start;
    if (c.dialogs.failed || c.window.result_area()->result_count() != 100 ||
        state.table->row_count() != 1001)
        return 1;
    bench::print("script_s", elapsed);
    return 0;
}

// Escape during `select sleep(30)` until the window is ready for the next
// run (the error dialog shown), five times.
int cancel_child(Connected& c) {
    ui::AppState& state = c.window.state();
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        state.com->setPlainText(QStringLiteral("select sleep(30)"));
        ui::run_mi_code(state);
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        c.dialogs.failed = false;
        const double start = bench::now_seconds();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(state.com, &escape);
        bench::wait_for_call(c.window);
        ms.push_back((bench::now_seconds() - start) * 1000);
        if (!c.dialogs.failed)
            return 1; // the interrupted statement's dialog was not shown
    }
    bench::print("cancel_to_ready_ms", bench::median(ms));
    return 0;
}

// The highest value of a figure over several runs.
double worst(const std::vector<bench::ChildRun>& runs, const std::string& figure) {
    double highest = 0;
    for (const auto& run : runs)
        highest = std::max(highest, run.figures.at(figure));
    return highest;
}

// Where the save benchmark's children write; each removes its own file.
std::string scratch_file(const char* stem) {
    return (std::filesystem::temp_directory_path() /
            (std::string("sqlpane-bench-") + stem + "-" + std::to_string(getpid())))
        .string();
}

// The command-line client writing the same select to a file, as people do.
// Control+Q on the select, then the whole result saved as CSV through the
// window's own code, without the file dialog.
int save_child(Connected& c) {
    ui::AppState& state = c.window.state();
    state.com->setPlainText(QString::fromStdString(bench::select_all()));
    const QString path = QString::fromStdString(scratch_file("window.csv"));
    const double start = bench::now_seconds();
    ui::run_mi_code(state);
    bench::wait_for_call(c.window);
    const double before = bench::rss_mib();
    bench::reset_peak_rss();
    QEventLoop loop;
    bool saved = false;
    QObject::connect(&c.window.transfer(), &ui::ResultTransfer::finished, &loop, [&](bool ok) {
        saved = ok;
        loop.quit();
    });
    if (!c.window.transfer().save(path, ui::ExportFormat::csv))
        return 1;
    loop.exec();
    const double elapsed = bench::now_seconds() - start;
    const double extra = bench::peak_rss_mib() - before;
    std::filesystem::remove(path.toStdString());
    if (!saved || c.dialogs.failed || state.table->row_count() != bench::table_rows + 1)
        return 1;
    bench::print("run_and_save_s", elapsed);
    bench::print("save_csv_peak_extra_mib", extra);
    return 0;
}

// The window against the raw fetch past the server's query cache. The
// server's own time for the select then varies from run to run by more than
// either client adds to it, so each side's time is also given past the
// server's time for its own run, and the ratio taken at equal server time.
void uncached_comparison() {
    const bench::ServerTimes logged;
    const bench::Comparison slow = bench::compare_children(
        {"raw", "uncached"}, "wall_s", {"window", "uncached"}, "run_to_painted_s", 9);
    bench::print("uncached_raw_fetch_wall_s", slow.a_figure);
    bench::print("uncached_run_to_painted_s", slow.b_figure);
    bench::print("uncached_run_to_painted_over_raw_fetch", slow.figure_ratio);
    std::vector<double> raw_past, window_past, raw_server, window_server, at_equal;
    for (std::size_t i = 0; i < slow.a_runs.size(); ++i) {
        const auto& a = slow.a_runs[i].figures;
        const auto& b = slow.b_runs[i].figures;
        const double a_server = a.count("server_s") ? a.at("server_s") : 0;
        const double b_server = b.count("server_s") ? b.at("server_s") : 0;
        if (a_server <= 0 || b_server <= 0)
            continue; // not logged: the server's log could not be read
        raw_server.push_back(a_server);
        window_server.push_back(b_server);
        raw_past.push_back(a.at("wall_s") - a_server);
        window_past.push_back(b.at("run_to_painted_s") - b_server);
        at_equal.push_back((b.at("run_to_painted_s") / b_server) / (a.at("wall_s") / a_server));
    }
    if (at_equal.empty())
        return;
    bench::print("uncached_server_s_for_raw_fetch", bench::median(raw_server));
    bench::print("uncached_server_s_for_window", bench::median(window_server));
    bench::print("uncached_raw_fetch_past_server_ms", bench::median(raw_past) * 1000);
    bench::print("uncached_run_to_painted_past_server_ms", bench::median(window_past) * 1000);
    bench::print("uncached_run_to_painted_over_raw_fetch_at_equal_server_time",
                 bench::median(at_equal));
}

} // namespace

int main(int argc, char** argv) {
    const std::string child = argc > 1 ? argv[1] : "";
    const bool uncached = argc > 2 && std::string(argv[2]) == "uncached";
    if (child == "raw") {
        const std::string since = uncached ? bench::server_now() : "";
        const double start = bench::now_seconds();
        bench::raw_fetch(core_select(uncached));
        bench::print("wall_s", bench::now_seconds() - start);
        if (uncached)
            bench::print("server_s", bench::server_seconds(core_select(true), since));
        return 0;
    }
    if (child == "cli") {
        const std::string path = scratch_file("cli.tsv");
        const int status = bench::cli_batch_child(bench::select_all(), path);
        std::filesystem::remove(path);
        return status;
    }
    if (child == "cliscript") {
        const std::string path = scratch_file("cli-script.tsv");
        const int status = bench::cli_batch_child(hundred_selects(), path);
        std::filesystem::remove(path);
        return status;
    }
    if (child == "cliq")
        return bench::cli_quick_child(long_select);
    if (child == "rawspill")
        return raw_spill_child();
    if (child == "serverorder") // the 1,000,000 sentences held in memory
        return server_order_child(memory_select());
    if (child == "serverorderspill") // the spilled result's rows
        return server_order_child(spill_select());
    if (child == "spill" || child == "ucasort")
        qputenv("SQLPANE_SPILL_MIB", "64");
    if (child == "window" || child == "cancel" || child == "save" || child == "first" ||
        child == "spill" || child == "script" || child == "memorysort" || child == "ucasort") {
        qputenv("QT_QPA_PLATFORM", "offscreen"); // unless SQLPANE_TEST_PLATFORM says
        const QTemporaryDir screen;
        test::use_offscreen_screen(screen); // the window at its full size
        qputenv("SQLPANE_HISTFILE", "");    // the runs are no one's history
        QApplication app(argc, argv);
        ui::apply_dark_theme(app);
        Connected c;
        if (child == "memorysort")
            return memory_sort_child(c);
        if (child == "ucasort")
            return uca_sort_child(c);
        return child == "window"   ? window_child(c, uncached)
               : child == "save"   ? save_child(c)
               : child == "first"  ? first_child(c)
               : child == "spill"  ? spill_child(c)
               : child == "script" ? script_child(c)
                                   : cancel_child(c);
    }
    try {
        bench::ensure_table();
        const bench::Comparison c =
            bench::compare_children({"raw"}, "wall_s", {"window"}, "run_to_painted_s", 9);
        bench::print("raw_fetch_wall_s", c.a_figure);
        bench::print("run_to_painted_s", c.b_figure);
        bench::print("raw_fetch_peak_rss_mib", c.a_rss_mib);
        bench::print("window_peak_rss_mib", c.b_rss_mib);
        bench::print("run_to_painted_over_raw_fetch", c.figure_ratio);
        bench::print("window_peak_rss_over_raw_fetch", c.rss_ratio);
        bench::print("max_event_gap_ms_during_fetch",
                     worst(c.b_runs, "max_event_gap_ms_during_fetch"));
        // The same when the server takes longer to send the rows.
        uncached_comparison();
        if (child == "core") // the window against the raw fetch, and no more
            return 0;
        const bench::Comparison save =
            bench::compare_children({"cli"}, "wall_s", {"save"}, "run_and_save_s", 5);
        bench::print("cli_batch_to_file_s", save.a_figure);
        bench::print("run_and_save_csv_s", save.b_figure);
        bench::print("run_and_save_csv_over_cli_batch", save.figure_ratio);
        bench::print("save_csv_peak_extra_mib", worst(save.b_runs, "save_csv_peak_extra_mib"));
        const bench::Comparison first =
            bench::compare_children({"cliq"}, "wall_s", {"first"}, "first_paint_s", 5);
        bench::print("cli_quick_first_line_s", first.a_figure);
        bench::print("first_paint_s", first.b_figure);
        bench::print("first_paint_over_cli_quick_first_line", first.figure_ratio);
        bench::print("first_screen_after_first_row_ms",
                     worst(first.b_runs, "first_screen_after_first_row_ms"));
        const bench::Comparison spill =
            bench::compare_children({"rawspill"}, "wall_s", {"spill"}, "run_to_painted_s", 3);
        bench::print("spill_raw_fetch_wall_s", spill.a_figure);
        bench::print("spill_run_to_painted_s", spill.b_figure);
        bench::print("spill_run_over_raw_fetch", spill.figure_ratio);
        bench::print("spill_raw_fetch_peak_rss_mib", spill.a_rss_mib);
        bench::print("spill_peak_anon_mib", worst(spill.b_runs, "spill_peak_anon_mib"));
        bench::print("spilled_mib", worst(spill.b_runs, "spilled_mib"));
        bench::print("spill_repaint_ms_end", worst(spill.b_runs, "repaint_ms_end"));
        double find_count = 0;
        for (const bench::ChildRun& run : spill.b_runs)
            find_count = std::max(find_count, run.figures.at("find_count_s"));
        bench::print("find_count_s", find_count);
        bench::print("find_count_over_raw_fetch", find_count / spill.a_figure);
        bench::print("spill_scan_s", worst(spill.b_runs, "spill_scan_s"));
        bench::print("find_count_over_spill_scan",
                     worst(spill.b_runs, "find_count_over_spill_scan"));
        bench::print("find_first_match_ms", worst(spill.b_runs, "find_first_match_ms"));
        for (const char* figure : {"filter_contains", "sort_int", "sort_text"}) {
            const double worst_s = worst(spill.b_runs, std::string(figure) + "_s");
            bench::print(std::string(figure) + "_s", worst_s);
            bench::print(std::string(figure) + "_over_raw_fetch", worst_s / spill.a_figure);
        }
        bench::print("sort_peak_anon_mib", worst(spill.b_runs, "sort_peak_anon_mib"));
        std::vector<double> server_spill;
        for (int i = 0; i < 3; ++i)
            server_spill.push_back(bench::run_child({"serverorderspill"}).figures.at("wall_s"));
        bench::print("server_order_by_spilled_text_s", bench::median(server_spill));
        bench::print("sort_text_spilled_over_server_order_by",
                     worst(spill.b_runs, "sort_text_s") / bench::median(server_spill));
        const bench::Comparison uca =
            bench::compare_children({"rawspill"}, "wall_s", {"ucasort"}, "sort_text_uca_s", 3);
        bench::print("sort_text_uca_s", uca.b_figure);
        bench::print("sort_text_uca_over_raw_fetch", uca.figure_ratio);
        bench::print("collation_weights_first_read_ms",
                     worst(uca.b_runs, "collation_weights_first_read_ms"));
        bench::print("collation_weights_trips_after_first_read",
                     worst(uca.b_runs, "collation_weights_trips_after_first_read"));
        bench::print("max_event_gap_ms_during_sort",
                     worst(spill.b_runs, "max_event_gap_ms_during_sort"));
        const bench::Comparison memory =
            bench::compare_children({"serverorder"}, "wall_s", {"memorysort"}, "wall_s", 3);
        bench::print("server_order_by_1m_text_s", memory.a_figure);
        bench::print("sort_text_1m_in_memory_s", memory.b_figure);
        bench::print("sort_text_over_server_order_by", memory.figure_ratio);
        const bench::Comparison script =
            bench::compare_children({"cliscript"}, "wall_s", {"script"}, "script_s", 5);
        bench::print("cli_script_100_results_s", script.a_figure);
        bench::print("script_100_results_s", script.b_figure);
        bench::print("script_100_results_over_cli", script.figure_ratio);
        const bench::ChildRun cancel = bench::run_child({"cancel"});
        bench::print("cancel_to_ready_ms", cancel.figures.at("cancel_to_ready_ms"));
    } catch (const std::exception& e) {
        std::cerr << "window_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
