// Changing a result's rows in the real window: 1,000 edited cells applied
// against the command-line client running the same statements, and F2 to
// the in-place editor on a spilled result of 10,000,000 rows.
#include "bench/no_dialogs.h"
#include "bench/support.h"
#include "db/edits.h"
#include "db/user.h"
#include "tests/support/offscreen_screen.h"
#include "ui/app.h"
#include "ui/database_calls.h"
#include "ui/edit_apply.h"
#include "ui/editor/query_runner.h"
#include "ui/grid/result_frame.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

using namespace sqlpane;

namespace {

constexpr int edited_rows = 1000;
const std::string edit_table = std::string(bench::database) + ".edit_target";

// An unset or empty variable gives ten million. The text becomes part of both the table's name and
// its sequence source, so each size has a table of its own.
std::string big_rows() {
    const char* rows = std::getenv("SQLPANE_BENCH_EDIT_ROWS");
    return rows && *rows ? rows : "10000000";
}

// Turns a failed outcome into an exception that carries the step's name, so a set-up that went
// wrong ends the run before anything is timed.
void must(const db::Outcome& outcome, const std::string& what) {
    if (!outcome.status)
        throw std::runtime_error(what + ": " + outcome.error());
}

// The 1,000 rows as every run begins with them.
void reset_edit_table() {
    bench::Server s;
    db::User user(s, "");
    must(user.execute(std::string("create database if not exists ") + bench::database), "database");
    must(user.execute("create table if not exists " + edit_table +
                      " (id int primary key, email varchar(80) not null, note varchar(40)) "
                      "engine=InnoDB"),
         "create table");
    // The table outlives a run. Without emptying it, the insert below would collide with the
    // primary keys 1 to 1000 left from the last one.
    must(user.execute("delete from " + edit_table), "empty");
    must(user.execute("insert into " + edit_table +
                      " select seq, concat('user', seq, '@example.com'), concat('note ', seq) "
                      "from " +
                      std::string(bench::database) + ".seq_1_to_" + std::to_string(edited_rows)),
         "fill");
}

// The fixed order makes a row number mean the same record in each run, which the edits below rely
// on because they name rows by position.
std::string select_edit_rows() {
    return "select * from " + edit_table + " order by id";
}

// Each row's e-mail changed.
db::PendingEdits every_email() {
    db::PendingEdits edits;
    for (int r = 0; r < edited_rows; ++r)
        edits.changed.push_back(
            {std::size_t(r), {{1, "changed" + std::to_string(r) + "@example.org"}}});
    return edits;
}

// The real window with a connection already in its state. The dialogs are declared before the app
// because it keeps working with their address, and members are destroyed in reverse order, so they
// outlive it.
struct Window {
    bench::NoDialogs dialogs;
    ui::App app{&dialogs, [](const std::string&) {}};
    Window() {
        app.show();
        QApplication::processEvents();
        bench::Server s;
        app.state().user_db = std::make_shared<db::User>(s, "");
        app.state().user_db_check = true;
    }
    // Handles events until the window's database call is over. The handler is tied to the local
    // loop, so the connection ends with it.
    void wait_for_call() {
        QEventLoop loop;
        QObject::connect(&app.calls(), &ui::DatabaseCalls::busy_changed, &loop, [&](bool busy) {
            if (!busy)
                loop.quit();
        });
        // A call that is already over sends no further signal, and entering the loop then would
        // wait for ever.
        if (app.calls().busy())
            loop.exec();
    }
    // The select run and its table's key looked up.
    ui::ResultEdits* show(const std::string& sql) {
        ui::run_text(app.state(), QString::fromStdString(sql), 0);
        wait_for_call();
        ui::ResultEdits* edits = app.result_area()->edits();
        // The key lookup can end later than the select, so events are handled until the target is
        // there.
        while (!edits->target())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // A result that can't be edited ends the run with its reason, since nothing could be
        // applied to it.
        if (!edits->target()->editable())
            throw std::runtime_error(edits->target()->read_only);
        return edits;
    }
};

// The edits made in the window, then applied: from the apply to the rows
// read back and shown.
int apply_child() {
    reset_edit_table();
    Window w;
    ui::ResultEdits* edits = w.show(select_edit_rows());
    // The edits are entered before the clock starts, so the figure holds the apply and the reading
    // back, not the typing.
    for (const db::PendingEdits::Change& c : every_email().changed)
        edits->set_value(c.row, 1, c.cells.at(1));
    const double start = bench::now_seconds();
    ui::apply_edits(w.app.state(), edits);
    w.wait_for_call();
    const double elapsed = bench::now_seconds() - start;
    // An error dialog or edits still pending fail the run, so a refused apply is not reported as a
    // quick one.
    if (w.dialogs.failed || edits->has_pending())
        return 1;
    bench::print("apply_s", elapsed);
    return 0;
}

// The same UPDATE statements in one transaction through the command-line client.
int cli_child() {
    reset_edit_table();
    bench::Server s;
    db::User user(s, "");
    db::Outcome fetched = user.execute(select_edit_rows());
    must(fetched, "select");
    // The statements come from the same edits as the window's run and are ready before the client
    // starts, so building them is not part of its work.
    const db::EditTarget target = db::find_edit_target(user, fetched.rows());
    // One transaction gives the client a single commit to pay for, where the server's default
    // would commit after each UPDATE.
    std::string script = "START TRANSACTION;\n";
    for (const db::EditStatement& e : db::edit_statements(
             target, fetched.rows(), every_email(), db::literal_style(fetched.rows().read_with())))
        script += e.sql + ";\n";
    script += "COMMIT;\n";
    return bench::cli_script_child(script);
}

void ensure_big_table() {
    bench::Server s;
    db::User user(s, "");
    const std::string rows = big_rows();
    const std::string name = std::string(bench::database) + ".edit_big_" + rows;
    // The table is kept between runs and looked up by name, since filling it is slow. Row 0 of a
    // result holds the column names, so the count is read from row 1.
    db::Outcome existing = user.execute("select count(*) from information_schema.tables where "
                                        "table_schema = '" +
                                        std::string(bench::database) + "' and table_name = '" +
                                        "edit_big_" + rows + "'");
    if (existing.status && existing.rows().cell(1, 0) == "1")
        return;
    std::cerr << "creating " << rows << " rows in " << name << "...\n";
    must(user.execute(std::string("create database if not exists ") + bench::database), "database");
    must(user.execute("create table " + name +
                      " (id int primary key, name varchar(40), email varchar(60)) engine=InnoDB"),
         "create big table");
    must(user.execute("insert into " + name +
                      " select seq, concat('Customer ', seq), concat('customer', seq, "
                      "'@example.com') from " +
                      std::string(bench::database) + ".seq_1_to_" + rows),
         "fill big table");
}

// F2 on a cell of the spilled result to the editor shown and painted, at
// the top, the middle and the end; the slowest.
int open_child() {
    Window w;
    ui::ResultEdits* edits =
        w.show("select * from " + std::string(bench::database) + ".edit_big_" + big_rows());
    ui::ResultGrid* grid = w.app.result_area()->table();
    // A result held in memory would give a figure for something else, so the run fails unless part
    // of it went to the spill file.
    if (!grid->values() || grid->values()->spilled_bytes() == 0) {
        std::cerr << "edit_bench: the result was not spilled\n";
        return 1;
    }
    grid->setFocus();
    double worst = 0;
    const std::size_t rows = grid->row_count();
    // Row 0 is the names' line, so the first record is 1 and the last is rows - 1. The last step
    // jumps back from the end to a third of the way, a place not yet visited.
    for (const std::size_t row : {std::size_t(1), rows / 2, rows - 1, rows / 3}) {
        grid->go_to(row, 2);
        // The move and the painting of the new place are finished before the clock starts, leaving
        // only the editor's opening in the figure.
        grid->repaint();
        QApplication::processEvents();
        const double start = bench::now_seconds();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        // sendEvent returns after the key has been handled, so the editor must exist by the next
        // line.
        QApplication::sendEvent(grid, &press);
        QWidget* editor = edits->editor();
        if (!editor)
            return 1;
        editor->repaint();
        worst = std::max(worst, (bench::now_seconds() - start) * 1000);
        // Closes the editor without keeping a value, so each position starts with no editor open
        // and no pending edit.
        edits->cancel_editing();
        QApplication::processEvents();
    }
    bench::print("edit_open_ms", worst);
    return 0;
}

} // namespace

// The apply's parts on one connection, to see where its time goes.
int parts_child() {
    reset_edit_table();
    bench::Server s;
    db::User user(s, "");
    db::Outcome fetched = user.execute(select_edit_rows());
    const db::EditTarget target = db::find_edit_target(user, fetched.rows());
    const db::LiteralStyle style = db::literal_style(fetched.rows().read_with());
    // t is set again before each part, so every printed figure covers its own step alone:
    // building, opening the session, applying, reading back.
    double t = bench::now_seconds();
    const auto statements = db::edit_statements(target, fetched.rows(), every_email(), style);
    bench::print("build_s", bench::now_seconds() - t);
    t = bench::now_seconds();
    std::string why;
    const std::unique_ptr<db::User> own =
        db::open_apply_session(user.login(), fetched.rows().read_with(), why);
    // No session means there is nothing to apply with, so the run ends here with only build_s
    // printed.
    if (!own)
        return 1;
    bench::print("session_s", bench::now_seconds() - t);
    t = bench::now_seconds();
    db::Applied a = db::apply_edits(*own, statements);
    bench::print("apply_s", bench::now_seconds() - t);
    t = bench::now_seconds();
    db::read_again(*own, target, fetched.rows(), every_email(), style);
    bench::print("read_s", bench::now_seconds() - t);
    // The figures are printed even when the apply did not commit; the exit status tells the two
    // cases apart.
    return a.committed ? 0 : 1;
}

int main(int argc, char** argv) {
    const std::string child = argc > 1 ? argv[1] : "";
    // These two children talk to the server without a window, so they return before any Qt set-up.
    if (child == "parts")
        return parts_child();
    if (child == "cli")
        return cli_child();
    // Qt picks its platform when QApplication is constructed, so this and the screen's set-up have
    // to come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SQLPANE_SPILL_MIB", "64"); // the big result goes to its spill file
    qputenv("SQLPANE_HISTFILE", "");
    const QTemporaryDir screen;
    test::use_offscreen_screen(screen);
    QApplication app(argc, argv);
    ui::apply_dark_theme(app);
    try {
        if (child == "apply")
            return apply_child();
        if (child == "open")
            return open_child();
        // With no argument this process is the parent. It runs the program again as the cli and
        // apply children and reads each one's named figure; a is the client, b the window.
        const bench::Comparison c =
            bench::compare_children({"cli"}, "wall_s", {"apply"}, "apply_s", 5);
        bench::print("cli_1000_updates_s", c.a_figure);
        bench::print("apply_1000_updates_s", c.b_figure);
        bench::print("apply_1000_updates_over_cli", c.figure_ratio);
        // The parent fills the table first, so the child that opens the editor finds it ready.
        ensure_big_table();
        const bench::ChildRun open = bench::run_child({"open"});
        if (!open.figures.count("edit_open_ms"))
            return 1;
        bench::print("edit_open_ms", open.figures.at("edit_open_ms"));
    } catch (const std::exception& e) {
        std::cerr << "edit_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
