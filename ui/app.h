#pragma once

#include "ui/app_state.h"
#include "ui/connection/start_options.h"
#include "ui/diagnostics.h"

#include <QScreen>
#include <QWidget>

#include <memory>

namespace sqlpane::ui {

class CallFeedback;
class CaptionCombo;
class DatabaseCalls;
class Dialogs;
class Result_frame;
class ResultTransfer;
class SchemaTree;
class WindowInput;
class prompt;
class usernamesetting;

// The one window. It builds the regions and wires them; the logic lives in
// the runner, the connection bar and the recall handlers.
class App : public QWidget {
    Q_OBJECT
  public:
    // dialogs: null for real message boxes; sink: empty for standard output;
    // options: what the command line put in the connection bar.
    explicit App(Dialogs* dialogs = nullptr, Diagnostics::Sink sink = {},
                 const StartOptions& options = {});
    ~App() override;

    AppState& state() { return state_; }
    DatabaseCalls& calls() { return *calls_; }
    usernamesetting* connection_bar() const { return bar_; }
    Result_frame* result_area() const { return result_; }
    prompt* prompt_area() const { return prompt_; }
    ResultTransfer& transfer() { return *transfer_; }
    SchemaTree* schema() const { return schema_; }
    // Shows or hides the schema tree, and keeps the choice for the next run.
    void show_schema(bool shown);

    // Sizes the window to 1920 by 1080 and its regions to their own sizes
    // where the screen has room; on a smaller screen the window takes the
    // screen's available area and the result area and the editor shrink
    // to leave nothing cut off.
    void fit_to(const QScreen* screen);

  private:
    std::unique_ptr<Dialogs> own_dialogs_;
    Diagnostics diagnostics_;
    AppState state_;
    // After the state: destroyed first, so no call's result outlives it.
    std::unique_ptr<DatabaseCalls> calls_;
    usernamesetting* bar_ = nullptr;
    Result_frame* result_ = nullptr;
    prompt* prompt_ = nullptr;
    CaptionCombo* popular_ = nullptr;
    WindowInput* input_ = nullptr;
    CallFeedback* feedback_ = nullptr;
    ResultTransfer* transfer_ = nullptr;
    QWidget* credits_ = nullptr;
    QWidget* bottom_row_ = nullptr; // the tallest of the bottom row's controls
    bool shown_once_ = false;
    SchemaTree* schema_ = nullptr;
    bool schema_shown_ = true;
    // The schema tree in the strip left of the result and the editor.
    void place_schema();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace sqlpane::ui
