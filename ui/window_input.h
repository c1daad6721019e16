#pragma once

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace sqlpane::ui {

class ResultGrid;

// Wheel turns in -delta/120 units, truncated toward zero: one notch up is -1.
int wheel_units(int delta);

// The window's own input, wherever the focus or the pointer is inside it:
// the mouse wheel scrolls the result table (with Shift, sideways), except
// over the text box that scrolls itself; Control+Q, Control+Enter,
// Control+Shift+Enter, Shift+Up and Shift+Down
// (and Escape while a call runs) go to their handlers before any child
// widget sees them.
class WindowInput : public QObject {
    Q_OBJECT
  public:
    struct Keys {
        std::function<void()> run;
        std::function<void()> up;
        std::function<void()> down;
        std::function<void()> cancel; // Escape, taken only while `busy`
        std::function<bool()> busy;
        std::function<void()> save;          // Control+S
        std::function<void()> run_statement; // Control+Enter: the statement under the cursor
        std::function<void()> run_script;    // Control+Shift+Enter: the whole text, one by one
        std::function<void()> apply_edits;   // Control+Shift+A: the result's edits
        std::function<void()> discard_edits; // Control+Shift+D
    };

    // Watches every event of the application, acting only on those aimed at
    // a widget of `window`.
    WindowInput(QWidget* window, ResultGrid* grid, QWidget* scrolls_itself = nullptr);
    ~WindowInput() override;
    void set_keys(Keys keys) { keys_ = std::move(keys); }
    // The table the wheel scrolls: the one in view.
    void set_grid(ResultGrid* grid) { grid_ = grid; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool in_window(QObject* watched) const;
    // Whether a run key's press is the key still held: the toolkit's own
    // flag, or a release of the same key, with Control held throughout, that
    // came at most `repeat_gap_ms` before (under load the X server's
    // auto-repeat pairs are not always recognised as such).
    bool held_down(const QKeyEvent& press) const;
    static constexpr qint64 repeat_gap_ms = 100;

    QPointer<QWidget> window_;
    QPointer<ResultGrid> grid_;
    QPointer<QWidget> scrolls_itself_;
    Keys keys_;
    int released_key_ = 0;       // the run key released last
    QElapsedTimer released_at_;  // when it was seen
    quint64 released_stamp_ = 0; // and its own time, when the event has one
};

} // namespace sqlpane::ui
