// The SQL editor's figures: typing at the end of long scripts, pasting big
// texts, picking a huge history entry, completion among many names,
// splitting a 50 MB script, and a 10,000-statement script against the
// command-line client.
#include "bench/no_dialogs.h"
#include "bench/support.h"
#include "db/rows.h"
#include "db/statements.h"
#include "db/user.h"
#include "tests/support/offscreen_screen.h"
#include "ui/app.h"
#include "ui/database_calls.h"
#include "ui/editor/sql_editor.h"
#include "ui/editor/statement_runner.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace sqlpane;

namespace {

// Each line is a complete statement of 46 to 56 bytes, depending on the digits of its number.
std::string script_of_lines(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "insert into t (id, name) values (" + std::to_string(i) + ", 'row " +
                std::to_string(i) + "');\n";
    return text;
}

// Until everything posted has been handled and the editor painted.
void settle(ui::SqlEditor& editor) {
    // Queued work may still change the view, so it runs first. repaint then paints at once instead
    // of asking for a later paint, and the second pass handles what the painting itself posted.
    QApplication::processEvents();
    editor.viewport()->repaint();
    QApplication::processEvents();
}

double ms_since(double start) {
    return (bench::now_seconds() - start) * 1000;
}

// The median time for one typed character at the end of a script of
// `lines` lines to be handled and painted.
double keystroke_ms(int lines) {
    ui::SqlEditor editor;
    editor.resize(1250, 150);
    editor.show();
    editor.setPlainText(QString::fromStdString(script_of_lines(lines)));
    editor.move_to_end();
    editor.setFocus();
    // Loading and first painting the script are finished here, so the first keystroke does not pay
    // for them.
    settle(editor);
    std::vector<double> ms;
    // The script ends with a line break, so the characters go onto a last line of their own, which
    // grows to 40. The median keeps a single slow keystroke from deciding the figure.
    for (int i = 0; i < 40; ++i) {
        const double start = bench::now_seconds();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QApplication::sendEvent(&editor, &release);
        settle(editor);
        ms.push_back(ms_since(start));
    }
    return bench::median(ms);
}

// Control+V of `text` into an empty editor until it is painted.
double paste_ms(const QString& text) {
    ui::SqlEditor editor;
    editor.resize(1250, 150);
    editor.show();
    editor.setFocus();
    settle(editor);
    // The clipboard is filled before the clock starts; only the paste and its painting are timed.
    QGuiApplication::clipboard()->setText(text);
    const double start = bench::now_seconds();
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QApplication::sendEvent(&editor, &paste);
    settle(editor);
    const double ms = ms_since(start);
    // A text cut short would look fast, so a difference in length is reported on standard error;
    // the figure is still returned.
    if (editor.text().size() != text.size())
        std::cerr << "editor_bench: the paste did not arrive whole\n";
    return ms;
}

// About 1 MB of SQL on one line.
QString one_line_text() {
    // The repeated group has 30 characters, so 34,000 of them after the 21 of the opening make
    // 1,020,021 without a line break.
    return QStringLiteral("insert into t values ") +
           QStringLiteral("(1, 'a value of some length'),").repeated(34000);
}

// A history entry of 5 MB put into the editor, as "prev commands" does.
double pick_entry_ms() {
    ui::SqlEditor editor;
    editor.resize(1250, 150);
    editor.show();
    settle(editor);
    // 170,000 groups of 30 characters make about 5.1 million, again on one line, and they are
    // built before the clock starts.
    const QString entry = QStringLiteral("insert into t values ") +
                          QStringLiteral("(1, 'a value of some length'),").repeated(170000);
    const double start = bench::now_seconds();
    editor.setPlainText(entry);
    settle(editor);
    return ms_since(start);
}

// Control+Space with 200,000 table and column pairs known: 10,000 tables of 20 columns. Because of
// t % 500, table_0 and table_500 share their column names, which leaves 10,000 distinct ones.
double completion_open_ms() {
    // The first row holds the column names, as in a fetched result.
    std::vector<std::vector<std::string>> names{{"table_name", "column_name"}};
    for (int t = 0; t < 10000; ++t)
        for (int c = 0; c < 20; ++c)
            names.push_back({"table_" + std::to_string(t),
                             "column_" + std::to_string(t % 500) + "_" + std::to_string(c)});
    db::Rows rows = db::Rows::from_texts(names);
    ui::SqlEditor editor;
    editor.resize(1250, 150);
    editor.show();
    editor.completion().set_names(rows);
    editor.setFocus();
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        // The text is set anew each round so that all ten ask the same question. 111 table names
        // begin with table_12: itself, ten with one more digit and a hundred with two.
        editor.setPlainText(QStringLiteral("select * from table_12"));
        settle(editor);
        const double start = bench::now_seconds();
        QKeyEvent ask(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier);
        QApplication::sendEvent(&editor, &ask);
        settle(editor);
        ms.push_back(ms_since(start));
        // Scintilla answers non-zero while its list is open. Without this check, a list that never
        // came would pass as a very quick one.
        if (!editor.SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE))
            std::cerr << "editor_bench: the list did not open\n";
        // Closes the list, so the next round opens it again.
        editor.cancelList();
    }
    return bench::median(ms);
}

double split_ms() {
    std::string script;
    // Only the semicolon after the bracket ends the statement. The others stand in a quoted text
    // with a doubled and an escaped quote, in a double-quoted text and in a comment, where a naive
    // split would cut.
    const std::string one = "insert into t values (1, 'it''s; a \\'test', \"x;y\"); -- done;\n";
    while (script.size() < 50u << 20)
        script += one;
    std::vector<double> ms;
    for (int i = 0; i < 3; ++i) {
        const double start = bench::now_seconds();
        const auto all = db::split_statements(script);
        ms.push_back(ms_since(start));
        // The script is whole copies of one 61-byte line, so the division is exact: 859,489 copies
        // pass the 52,428,800 bytes asked for, and as many statements must come back.
        if (all.size() != script.size() / one.size())
            std::cerr << "editor_bench: the split lost statements\n";
    }
    return bench::median(ms);
}

constexpr int script_statements = 10000;

// The delete and the inserts for 1 to 9,999 make 10,000 statements. Starting with the delete lets
// the script run again and again without meeting its own primary keys.
std::string script_text() {
    std::string text = "delete from sqlpane_bench.script_target;\n";
    for (int i = 1; i < script_statements; ++i)
        text += "insert into sqlpane_bench.script_target values (" + std::to_string(i) + ", 'row " +
                std::to_string(i) + "');\n";
    return text;
}

// Both children's scripts begin with a delete from this table, so it has to exist before either is
// started.
void ensure_script_table() {
    bench::Server s;
    db::User user(s, "");
    user.execute(std::string("create database if not exists ") + bench::database);
    user.execute("create table if not exists sqlpane_bench.script_target "
                 "(id int primary key, name varchar(40)) engine=InnoDB");
}

// Control+Shift+Enter on the script, in the real window.
int script_child() {
    bench::NoDialogs dialogs;
    ui::App window(&dialogs, [](const std::string&) {});
    window.show();
    QApplication::processEvents();
    bench::Server s;
    window.state().user_db = std::make_shared<db::User>(s, "");
    window.state().user_db_check = true;
    window.state().com->setPlainText(QString::fromStdString(script_text()));
    const double start = bench::now_seconds();
    // The window's own event loop until the script ends: it sleeps while the
    // worker runs, as it does for a user.
    QEventLoop loop;
    QObject::connect(&window.calls(), &ui::DatabaseCalls::busy_changed, &loop, [&](bool busy) {
        if (!busy)
            loop.quit();
    });
    ui::run_script(window.state());
    // The loop is entered only while the call is still running, as a script already over would
    // send no signal to leave it.
    if (window.calls().busy())
        loop.exec();
    const double elapsed = bench::now_seconds() - start;
    // A failed statement reaches this process as an error dialog, so the run fails instead of
    // printing the time of a broken-off script.
    if (dialogs.failed)
        return 1;
    bench::print("script_s", elapsed);
    return 0;
}

// The command-line client reading the same script from a file.
int cli_child() {
    return bench::cli_script_child(script_text());
}

} // namespace

int main(int argc, char** argv) {
    const std::string child = argc > 1 ? argv[1] : "";
    if (child == "cli")
        return cli_child();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QTemporaryDir screen;
    test::use_offscreen_screen(screen);
    qputenv("SQLPANE_HISTFILE", "");
    QApplication app(argc, argv);
    ui::apply_dark_theme(app);
    if (child == "script")
        return script_child();
    // The single-figure modes run in this process and start no children, so a profile holds that
    // one piece of work.
    if (child == "pick") { // the 5 MB entry alone, for a profiler
        bench::print("pick_5mb_history_entry_ms", pick_entry_ms());
        return 0;
    }
    if (child == "paste") { // the 1 MB line alone, for a profiler
        bench::print("paste_1mb_single_line_ms", paste_ms(one_line_text()));
        return 0;
    }
    if (child == "keys") { // typing alone, for a profiler
        bench::print("keystroke_ms_200k_lines", keystroke_ms(200000));
        return 0;
    }
    try {
        bench::print("keystroke_ms_20k_lines", keystroke_ms(20000));
        bench::print("keystroke_ms_200k_lines", keystroke_ms(200000));
        // 180,000 lines come to about 9.9 million bytes.
        bench::print("paste_10mb_ms", paste_ms(QString::fromStdString(script_of_lines(180000))));
        bench::print("paste_1mb_single_line_ms", paste_ms(one_line_text()));
        bench::print("pick_5mb_history_entry_ms", pick_entry_ms());
        bench::print("completion_open_ms_10k_tables", completion_open_ms());
        bench::print("split_50mb_ms", split_ms());
        ensure_script_table();
        // The client's run is a and the window's is b, so the ratio printed last is above 1 when
        // the window is slower.
        const bench::Comparison c =
            bench::compare_children({"cli"}, "wall_s", {"script"}, "script_s", 3);
        bench::print("cli_script_s", c.a_figure);
        bench::print("script_10k_s", c.b_figure);
        bench::print("script_10k_over_cli", c.figure_ratio);
    } catch (const std::exception& e) {
        std::cerr << "editor_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
