// The schema tree on large databases: a database of 10,000 tables and 1,000
// views opened (its kinds, then its tables and views) to the tree painted,
// against `mariadb -e 'show full tables from db'`; then, with
// SQLPANE_BENCH_SCHEMA_100K=1, the same for 100,000 tables, the window's
// longest wait meanwhile, the slowest key of a name typed into the filter on
// them, and the tree's memory.
// The tables are MEMORY tables: only their names matter here, and they are
// made in seconds rather than minutes.
#include "bench/no_dialogs.h"
#include "bench/support.h"
#include "bench/window_calls.h"

#include "db/user.h"
#include "tests/support/offscreen_screen.h"
#include "ui/app.h"
#include "ui/schema/schema_tree.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>
#include <iostream>

using namespace sqlpane;
using Node = ui::SchemaModel::Node;

namespace {

// Makes `database` with `tables` tables and `views` views unless it has them.
void ensure_schema(const std::string& database, int tables, int views) {
    db::User admin(bench::Server(), "");
    const db::Outcome count = admin.execute(
        "select count(*) from information_schema.tables where table_schema = '" + database + "'");
    if (count.status && std::atol(std::string(count.rows().cell(1, 0)).c_str()) == tables + views)
        return;
    std::cerr << "making " << database << " (" << tables << " tables)\n";
    for (const std::string& sql :
         {"drop database if exists " + database, "create database " + database,
          "create procedure " + database +
              ".make(n int, v int) begin declare i int default 0; while i < n do "
              "execute immediate concat('create table " +
              database +
              ".t_', i, ' (id int primary key, name varchar(20)) engine=memory'); set i = i + "
              "1; end while; set i = 0; while i < v do execute immediate concat('create view " +
              database + ".v_', i, ' as select id from " + database +
              ".t_', i); set i = i + 1; end while; end",
          "call " + database + ".make(" + std::to_string(tables) + ", " + std::to_string(views) +
              ")",
          "drop procedure " + database + ".make"}) {
        const db::Outcome done = admin.execute(sql);
        if (!done.status)
            throw std::runtime_error(done.error());
    }
}

// Lets the event loop run until `ready` holds (or a minute passes).
bool spin_until(const std::function<bool()>& ready) {
    QElapsedTimer clock;
    clock.start();
    while (!ready() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return ready();
}

const Node* named(const Node* parent, const QString& name) {
    for (const auto& c : parent->children)
        if (c->name == name)
            return c.get();
    return nullptr;
}

// The tree in the real window: the databases read, the connected one opened,
// then its Tables and Views opened as a click does, to painted.
int ours(int argc, char** argv, const std::string& database, bool filter) {
    QTemporaryDir screen;
    test::use_offscreen_screen(screen); // the window at its full size, the tree beside
    QApplication app(argc, argv);
    bench::NoDialogs dialogs;
    ui::App window(&dialogs, [](const std::string&) {});
    window.resize(1920, 1080);
    window.show();
    QApplication::processEvents();
    window.state().user_db = std::make_shared<db::User>(bench::Server(), database);
    window.state().user_db_check = true;
    ui::SchemaTree* tree = window.schema();
    ui::SchemaModel* model = tree->model();
    const double anon_before = bench::anon_rss_mib();

    double last_tick = bench::now_seconds(), widest_gap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double now = bench::now_seconds();
        widest_gap = std::max(widest_gap, now - last_tick);
        last_tick = now;
    });
    ticker.start(10);

    const double start = bench::now_seconds();
    last_tick = start;
    model->reset(database);
    const Node* root = model->node({});
    const Node* db = nullptr;
    const auto group = [&](const char* name) { return db ? named(db, name) : nullptr; };
    if (!spin_until([&] { return (db = named(root, QString::fromStdString(database))); }))
        return 1;
    if (qEnvironmentVariableIsSet("SQLPANE_BENCH_STEPS"))
        std::cerr << "databases read: " << bench::now_seconds() - start << " s\n";
    if (model->canFetchMore(model->index_of(db))) // opened by hand where the view did not
        model->fetchMore(model->index_of(db));
    if (!spin_until([&] { return group("Tables") && group("Views"); }))
        return 1;
    if (qEnvironmentVariableIsSet("SQLPANE_BENCH_STEPS"))
        std::cerr << "database read: " << bench::now_seconds() - start << " s\n";
    for (const char* name : {"Tables", "Views"})
        model->fetchMore(model->index_of(group(name)));
    if (!spin_until([&] {
            return group("Tables")->load == ui::SchemaModel::Load::read &&
                   group("Views")->load == ui::SchemaModel::Load::read;
        }))
        return 1;
    tree->view()->expand(tree->view()->model()->index(0, 0)); // as the user would, then painted
    tree->view()->repaint();
    const double elapsed = bench::now_seconds() - start;
    widest_gap = std::max(widest_gap, bench::now_seconds() - last_tick);
    if (dialogs.failed)
        return 1;
    bench::print("wall_s", elapsed);
    bench::print("max_event_gap_ms", widest_gap * 1000);
    bench::print("anon_mib", bench::anon_rss_mib() - anon_before);
    if (filter) { // a name typed key by key into the filter, each key to painted
        const QString name = QStringLiteral("t_77777");
        double slowest = 0;
        for (qsizetype typed = 1; typed <= name.size(); ++typed) {
            const double key = bench::now_seconds();
            tree->filter()->setText(name.left(typed));
            tree->view()->repaint();
            slowest = std::max(slowest, bench::now_seconds() - key);
            QApplication::processEvents(); // what the key left queued, before the next
        }
        bench::print("filter_ms", slowest * 1000);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "cli")
        return bench::cli_script_child("show full tables from " + std::string(argv[2]));
    if (mode == "ours" || mode == "ours_filter")
        return ours(argc, argv, argv[2], mode == "ours_filter");
    try {
        const std::string ten = "sqlpane_schema_10k";
        ensure_schema(ten, 10000, 1000);
        const bench::Comparison open =
            bench::compare_children({"cli", ten}, "wall_s", {"ours", ten}, "wall_s", 5);
        bench::print("schema_open_cli_wall_s", open.a_figure);
        bench::print("schema_open_wall_s", open.b_figure);
        bench::print("schema_open_over_cli", open.figure_ratio);
        if (qEnvironmentVariableIntValue("SQLPANE_BENCH_SCHEMA_100K") == 1) {
            const std::string hundred = "sqlpane_schema_100k";
            ensure_schema(hundred, 100000, 0);
            const bench::ChildRun run = bench::run_child({"ours_filter", hundred});
            if (run.figures.empty())
                throw std::runtime_error("the 100,000-table child failed");
            bench::print("schema_open_100k_ms", run.figures.at("wall_s") * 1000);
            bench::print("max_event_gap_ms_during_schema_load", run.figures.at("max_event_gap_ms"));
            bench::print("schema_filter_ms_100k", run.figures.at("filter_ms"));
            bench::print("schema_anon_mib_100k", run.figures.at("anon_mib"));
        }
    } catch (const std::exception& e) {
        std::cerr << "schema_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
