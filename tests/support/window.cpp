/*
 * Drives the real application window from tests and stands in for its dialogs. Window finds
 * widgets by object name, sends them mouse and key events, and waits until the database calls they
 * start have ended. Meanwhile RecordingDialogs notes each dialog in shown and answers at once from
 * queues the test filled beforehand, so no dialog blocks. Tests then take the collected dialogs
 * and lines, which also empties them for the next step.
 */
#include "tests/support/window.h"

#include <QCoreApplication>

#include "ui/database_calls.h"

#include <QTest>

#include <gtest/gtest.h>

namespace sqlpane::test {

void RecordingDialogs::error(const QString& title, const QString& message) {
    shown.push_back({"error", title.toStdString(), message.toStdString()});
}

void RecordingDialogs::info(const QString& title, const QString& message) {
    shown.push_back({"info", title.toStdString(), message.toStdString()});
}

bool RecordingDialogs::ask(const QString& title, const QString& message) {
    shown.push_back({"ask", title.toStdString(), message.toStdString()});
    return ask_answer();
}

bool RecordingDialogs::ask_answer() {
    if (answers.empty())
        return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
}

int RecordingDialogs::choose(const QString& title, const QString& message,
                             const QStringList& choices) {
    shown.push_back({"choose", title.toStdString(),
                     message.toStdString() + " [" + choices.join('/').toStdString() + "]"});
    // With three choices and nothing queued this returns 2, the last index.
    if (choices_made.empty())
        return int(choices.size()) - 1;
    const int choice = choices_made.front();
    choices_made.pop_front();
    return choice;
}

bool RecordingDialogs::confirm_statements(const QString& title, const QString& message,
                                          const QStringList& statements, const QString& action) {
    shown.push_back({"confirm", title.toStdString(),
                     message.toStdString() + "\n" + statements.join('\n').toStdString()});
    (void)action;
    // Runs after the dialog is recorded and before the answer is taken, so the hook can inspect
    // shown or still queue an answer.
    if (while_confirming)
        while_confirming();
    return ask_answer();
}

std::optional<ui::SaveTarget> RecordingDialogs::save_file(const QString& title,
                                                          const QString& summary) {
    shown.push_back({"save", title.toStdString(), summary.toStdString()});
    if (save_paths.empty())
        return std::nullopt;
    ui::SaveTarget target = save_paths.front();
    save_paths.pop_front();
    return target;
}

std::optional<QString> RecordingDialogs::ask_text(const QString& title, const QString& message,
                                                  const QString& initial, bool secret) {
    shown.push_back(
        {secret ? "secret" : "text", title.toStdString(),
         message.toStdString() + (initial.isEmpty() ? "" : " [" + initial.toStdString() + "]")});
    if (texts.empty())
        return std::nullopt;
    // A queued nullopt means cancelled, while a queued empty string is a real answer. The flag
    // keeps the two apart once value_or() has made both an empty QString.
    const bool answered = texts.front().has_value();
    const QString text = texts.front().value_or(QString());
    texts.pop_front();
    return answered ? std::optional(text) : std::nullopt;
}

// app_ gets a pointer to dialogs and a callback that writes to lines. Both are declared before
// app_, so they exist before it is built and outlive it.
Window::Window(const ui::StartOptions& options)
    : app_(
          &dialogs, [this](const std::string& line) { lines.push_back(line); }, options) {
    app_.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&app_));
}

QLineEdit* Window::edit(const char* name) {
    auto* found = app_.findChild<QLineEdit*>(QLatin1String(name));
    // A missing widget fails the test but still returns null, so a wrong name can also crash the
    // caller that uses the result.
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QPushButton* Window::button(const char* name) {
    auto* found = app_.findChild<QPushButton*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

ui::CaptionCombo* Window::combo(const char* name) {
    auto* found = app_.findChild<ui::CaptionCombo*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

void Window::click(const char* name) {
    QTest::mouseClick(button(name), Qt::LeftButton);
    wait_idle();
}

void Window::start(const QString& sql) {
    editor()->setPlainText(sql);
    editor()->setFocus();
    // The key goes to the editor itself, so the statement starts through the shortcut and not
    // through the run button.
    QTest::keyClick(editor(), Qt::Key_Q, Qt::ControlModifier);
}

void Window::run(const QString& sql) {
    start(sql);
    wait_idle();
}

void Window::wait_idle(int timeout_ms) {
    // Without this the wait could see busy() still false and return before the call has begun.
    QCoreApplication::processEvents(); // a press queued to start the call
    EXPECT_TRUE(QTest::qWaitFor([this] { return !app_.calls().busy(); }, timeout_ms))
        << "the call did not end";
}

void Window::connect_to(const std::string& database) {
    click("find_dbs");
    ui::CaptionCombo* choose = combo("choose_db");
    const auto index = choose->choices().indexOf(QString::fromStdString(database));
    // A failed ASSERT leaves connect_to() but not the test that called it, which goes on with its
    // next line.
    ASSERT_GE(index, 0) << database;
    choose->pick(static_cast<int>(index));
    click("connect");
    ASSERT_TRUE(state().user_db_check);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().message, "connected to " + database);
    // Drops the dialogs and lines that connecting produced, so a test sees just what its own steps
    // cause.
    take_dialogs();
    take_lines();
}

std::vector<std::string> Window::take_lines() {
    return std::exchange(lines, {});
}

std::vector<RecordingDialogs::Shown> Window::take_dialogs() {
    return std::exchange(dialogs.shown, {});
}

// Row 0 of the grid holds the column names, so the first line is the header: "select 1 as a, 2 as
// b" gives "a|b" and then "1|2".
std::vector<std::string> table_text(ui::ResultGrid* table) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < table->row_count(); ++r) {
        std::string line;
        for (std::size_t c = 0; c < table->column_count(); ++c) {
            if (c)
                line += '|';
            line += table->cell_text(r, c).toStdString();
        }
        out.push_back(line);
    }
    return out;
}

} // namespace sqlpane::test
