#pragma once

#include "tests/support/server.h"
#include "ui/app.h"
#include "ui/caption_combo.h"
#include "ui/dialogs.h"
#include "ui/editor/sql_editor.h"
#include "ui/grid/result_frame.h"

#include <QLineEdit>
#include <QPushButton>

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace sqlpane::test {

// Records every dialog and answers questions from a queue (yes when empty).
class RecordingDialogs : public ui::Dialogs {
  public:
    struct Shown {
        std::string kind, title, message;
        bool operator==(const Shown&) const = default;
        friend void PrintTo(const Shown& s, std::ostream* out) {
            *out << s.kind << " [" << s.title << "] " << s.message;
        }
    };
    void error(const QString& title, const QString& message) override;
    void info(const QString& title, const QString& message) override;
    bool ask(const QString& title, const QString& message) override;
    // The next of `choices_made`, or the last choice (cancel) when none is left.
    int choose(const QString& title, const QString& message, const QStringList& choices) override;
    // Recorded with the statements, one a line; answered from `answers`.
    bool confirm_statements(const QString& title, const QString& message,
                            const QStringList& statements, const QString& action) override;
    // The next answer of `save_paths`, or a cancelled dialog when none is left.
    std::optional<ui::SaveTarget> save_file(const QString& title, const QString& summary) override;
    // The next of `texts` (nullopt: cancelled), or cancelled when none is left.
    std::optional<QString> ask_text(const QString& title, const QString& message,
                                    const QString& initial, bool secret) override;

    std::vector<Shown> shown;
    std::deque<ui::SaveTarget> save_paths;
    std::deque<bool> answers;
    std::deque<int> choices_made;
    std::deque<std::optional<QString>> texts;
    // Called while the statements are shown, as a modal dialog's own event
    // loop would deliver what was queued meanwhile.
    std::function<void()> while_confirming;

  private:
    bool ask_answer(); // the next of `answers`, yes when none is left
};

// The table's rows as text, each row's cells joined by '|'.
std::vector<std::string> table_text(ui::ResultGrid* table);

// The real window, offscreen, with the dialogs and diagnostic lines captured.
class Window {
  public:
    // options: what a command line would have put in the connection bar.
    explicit Window(const ui::StartOptions& options = {});
    ui::App& app() { return app_; }
    ui::AppState& state() { return app_.state(); }

    QLineEdit* edit(const char* name);
    QPushButton* button(const char* name);
    ui::CaptionCombo* combo(const char* name);
    ui::SqlEditor* editor() { return app_.state().com; }
    ui::ResultGrid* table() { return app_.state().table; }

    // Clicks a button and waits for the call it starts to end.
    void click(const char* name);
    // Types text into the editor (replacing it) and presses Control+Q there;
    // run() then waits for the statement to end.
    void start(const QString& sql);
    void run(const QString& sql);
    // Lets the event loop run until no database call is in progress.
    void wait_idle(int timeout_ms = 60000);
    // find dbs, pick `database`, connect; fails the test unless it worked.
    void connect_to(const std::string& database);

    std::vector<std::string> take_lines();
    std::vector<RecordingDialogs::Shown> take_dialogs();

    RecordingDialogs dialogs;
    std::vector<std::string> lines;

  private:
    ui::App app_;
};

} // namespace sqlpane::test
