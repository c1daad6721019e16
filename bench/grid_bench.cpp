// The result grid with a 1,000,000 x 8 result: reset to first complete paint
// against the raw C API fetch of the same result, full repaints at the top,
// middle and end, and the memory the grid adds on top of the rows. Then the
// same reset for a million sentences, a million values with a line break and
// a million values of mixed widths, 300,000 values one line wider than the
// wrap width, a million fixed-format sentences of one length, and for one
// 16 MB value.
#include "bench/support.h"

#include "db/user.h"
#include "ui/grid/result_frame.h"
#include "ui/paint_threads.h"
#include "ui/theme.h"

#include <QApplication>

#include <iostream>

using namespace sqlpane;

static double paint_ms(ui::ResultGrid* grid, int position) {
    grid->vertical_bar()->setValue(position);
    const double start = bench::now_seconds();
    grid->repaint();
    return (bench::now_seconds() - start) * 1000;
}

// Full repaints of the view at each position, taken in turns so that the
// machine's drift falls on all of them alike. The first paint at a place,
// which lays out its cells, is reported apart; then the median of the rest.
static std::vector<double> repaint_ms(ui::ResultGrid* grid, const std::vector<int>& positions,
                                      std::vector<double>& first_ms) {
    for (int position : positions)
        first_ms.push_back(paint_ms(grid, position));
    std::vector<std::vector<double>> times(positions.size());
    for (int round = 0; round < 101; ++round)
        for (std::size_t i = 0; i < positions.size(); ++i) {
            grid->vertical_bar()->setValue(positions[i]);
            const double start = bench::now_seconds();
            grid->repaint();
            times[i].push_back((bench::now_seconds() - start) * 1000);
        }
    std::vector<double> medians;
    for (auto& t : times)
        medians.push_back(bench::median(t));
    return medians;
}

// Fetches `sql`, then times the grid's reset and first paint of it against
// the raw C API fetch of the same select.
static double reset_over_raw_fetch(ui::ResultGrid* grid, const std::string& sql) {
    const double raw_start = bench::now_seconds();
    bench::raw_fetch(sql);
    const double raw_s = bench::now_seconds() - raw_start;
    bench::Server s;
    db::User user(s, "");
    const db::WidthTable widths = grid->width_table(); // as the window fetches
    db::Outcome outcome = user.execute(sql, nullptr, &widths);
    if (!outcome.status)
        throw std::runtime_error(outcome.error());
    db::Rows rows = std::move(outcome.rows());
    const std::size_t n = rows.row_count(), columns = rows.column_count();
    const double start = bench::now_seconds();
    grid->reset(std::move(rows), n, columns);
    const double reset_s = bench::now_seconds() - start;
    grid->repaint();
    const double painted_s = bench::now_seconds() - start;
    std::cerr << sql << ": raw " << raw_s * 1000 << " ms, reset " << reset_s * 1000
              << " ms, painted " << painted_s * 1000 << " ms\n";
    return painted_s / raw_s;
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    try {
        bench::ensure_table();
        QApplication app(argc, argv);
        ui::apply_dark_theme(app);
        ui::paint_on_one_core(); // as the window does
        ui::Result_frame frame;
        frame.show();
        app.processEvents();
        ui::ResultGrid* grid = frame.table();

        double start = bench::now_seconds();
        bench::raw_fetch();
        const double raw_fetch_s = bench::now_seconds() - start;

        bench::Server s;
        db::User user(s, "");
        const db::WidthTable widths = grid->width_table();
        db::Outcome outcome = user.execute(bench::select_all(), nullptr, &widths);
        if (!outcome.status)
            throw std::runtime_error(outcome.error());
        db::Rows rows = std::move(outcome.rows());
        const std::size_t n = rows.row_count(), columns = rows.column_count();
        const double rows_mib = static_cast<double>(rows.memory_bytes()) / 1048576.0;

        const double before = bench::rss_mib();
        bench::reset_peak_rss();
        start = bench::now_seconds();
        grid->reset(std::move(rows), n, columns);
        grid->repaint();
        const double reset_s = bench::now_seconds() - start;
        const double grid_extra = bench::peak_rss_mib() - before;

        const int end = grid->vertical_bar()->maximum();
        std::vector<double> first;
        const std::vector<double> median = repaint_ms(grid, {0, end / 2, end}, first);
        const double top = median[0], middle = median[1], bottom = median[2];

        bench::print("raw_fetch_s", raw_fetch_s);
        bench::print("reset_to_painted_ms", reset_s * 1000);
        bench::print("reset_to_painted_over_raw_fetch", reset_s / raw_fetch_s);
        bench::print("repaint_ms_top", top);
        bench::print("repaint_ms_middle", middle);
        bench::print("repaint_ms_end", bottom);
        bench::print("repaint_end_over_top", bottom / top);
        bench::print("first_paint_ms_top", first[0]);
        bench::print("first_paint_ms_middle", first[1]);
        bench::print("first_paint_ms_end", first[2]);
        bench::print("values_measured", static_cast<double>(grid->geometry().values_measured()));
        bench::print("rows_mib", rows_mib);
        bench::print("grid_extra_peak_mib", grid_extra);

        bench::ensure_text_tables();
        for (const char* name : {"prose", "multiline", "mixed", "wide", "fixed"}) {
            bench::print(std::string("reset_to_painted_over_raw_fetch_") + name,
                         reset_over_raw_fetch(grid, bench::select_from(name)));
            bench::print(std::string("values_measured_") + name,
                         static_cast<double>(grid->geometry().values_measured()));
            bench::print(std::string("values_laid_out_") + name,
                         static_cast<double>(grid->geometry().values_laid_out()));
        }

        // One 16 MB value: what the grid spends on it, in time and memory.
        grid->reset(db::Rows::from_texts({{""}}), 1, 1);
        db::Outcome huge = user.execute("select repeat('x', 16 * 1024 * 1024) as big");
        if (!huge.status)
            throw std::runtime_error(huge.error());
        const double huge_before = bench::rss_mib();
        bench::reset_peak_rss();
        start = bench::now_seconds();
        grid->reset(std::move(huge.rows()), 2, 1);
        grid->repaint();
        bench::print("huge_value_reset_ms", (bench::now_seconds() - start) * 1000);
        bench::print("huge_value_extra_peak_mib", bench::peak_rss_mib() - huge_before);
    } catch (const std::exception& e) {
        std::cerr << "grid_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
