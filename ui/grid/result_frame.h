#pragma once

#include "ui/grid/filter_row.h"
#include "ui/grid/result_edits.h"
#include "ui/grid/result_find.h"
#include "ui/grid/result_grid.h"
#include "ui/grid/result_order.h"

#include <QFrame>
#include <QLabel>
#include <QStackedLayout>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <vector>

namespace sqlpane::ui {

// The result area: a frame of fixed size (smaller on a small screen) holding the scrolling result
// table, or, while a statement runs, a line saying how far it has come. A run
// that produces several results shows one tab per result, each a table of
// its own with its own scroll position, selection and column widths.
class Result_frame : public QFrame {
    Q_OBJECT
  public:
    static constexpr int frame_width = 1400;
    static constexpr int frame_height = 500;
    static constexpr int title_ms = 250; // how often arriving results' titles count again
    static constexpr int tabs_ms = 100;  // the longest a new result waits for its tab

    explicit Result_frame(QWidget* parent = nullptr);
    // Its fixed size: frame_width by frame_height where the screen has room.
    void set_size(QSize size) { setFixedSize(size); }
    // The result in view.
    ResultGrid* table() const { return results_[current_].grid; }
    QLabel* progress_line() const { return progress_; }
    // The results shown, in order; the tab bar shows while there are several.
    int result_count() const { return static_cast<int>(results_.size()); }
    ResultGrid* result(int index) const { return results_[std::size_t(index)].grid; }
    QTabBar* tabs() const { return tabs_; }
    // Finding text in the result in view (Control+F there).
    ResultFind* find() const { return find_; }
    // Sorting and filtering each result; the filter row (Control+Shift+F
    // there, or the toggle) over the one in view.
    ResultOrder* order() const { return results_[current_].order; }
    ResultOrder* order_of(int index) const { return results_[std::size_t(index)].order; }
    FilterRow* filter_row() const { return filter_; }
    QToolButton* filter_toggle() const { return filter_toggle_; }
    void toggle_filter_row();
    void set_collation_lookup(ResultOrder::CollationLookup lookup);
    // Whether each result's rows can be changed, and the line that says why
    // not for the one in view.
    void set_target_lookup(ResultEdits::TargetLookup lookup);
    void set_encoder(ResultEdits::Encoder encoder);
    void set_editing_keys(bool enabled);
    ResultEdits* edits() const { return results_[current_].edits; }
    QLabel* edit_line() const { return edit_line_; }
    // Beside the line while the result in view has edits pending.
    QToolButton* apply_button() const { return apply_; }
    QToolButton* discard_button() const { return discard_; }
    // Every result's edits that wait to be applied, in order.
    std::vector<ResultEdits*> pending_edits() const;
    // A sort or filter of the result in view is under way; stop it.
    bool ordering() const { return order()->busy(); }
    void stop_ordering() { order()->stop(); }

    // The progress line in place of the table, which keeps its result; over
    // the table while its rows arrive.
    void show_progress(const QString& text);
    void show_table();

    // A run begins: its first result, when it comes, takes the place of
    // every result shown; until then they stay.
    void begin_run() { run_started_ = false; }
    // A result of the run begins to arrive: the first in the first table,
    // each later one in a tab of its own, which comes into view.
    // `statement`: what produced it, for the tab's title.
    void stream(std::shared_ptr<const db::Rows> rows, const QString& statement);
    // The run has ended well with `results`, in order: each is sized in full
    // where it is shown (a result that did not stream gets its place now),
    // and the last comes into view. False when one could not be shown
    // (`error` was told why). The rows are moved out of results that had no
    // row shown.
    using ShowError = std::function<void(const QString&)>;
    bool finish(const std::vector<std::shared_ptr<db::Rows>>& results, const ShowError& error);
    // The run has failed after `kept`, the results before the failing one,
    // which are shown as finish() shows them. The failing one keeps the rows
    // that arrived, marked as incomplete; when none did and results came
    // before it, a tab of its own says `why` (`statement`: what failed).
    // When nothing of the run came, what was shown before it stays.
    bool interrupt(const std::vector<std::shared_ptr<db::Rows>>& kept, const QString& why,
                   const QString& statement, const ShowError& error);
    // One table and no tabs: for a result that is a message.
    ResultGrid* single();

  signals:
    void current_changed(ResultGrid* grid);
    void grid_added(ResultGrid* grid);
    void order_failed(const QString& message);
    void apply_requested(ResultEdits* edits);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Shown {
        ResultGrid* grid = nullptr;
        ResultOrder* order = nullptr;         // the grid's, gone with it
        ResultEdits* edits = nullptr;         // the same
        std::shared_ptr<const db::Rows> rows; // what the run handed over, while it is shown
        QString statement;
        QString mark;        // "incomplete", "failed"
        bool titled = false; // its tab's title holds what is known of it
    };
    Shown add_grid();
    // A place for a result of the run: the first table for its first, else a new tab.
    Shown& add_result(std::shared_ptr<const db::Rows> rows, const QString& statement);
    bool show_whole(const std::vector<std::shared_ptr<db::Rows>>& results, const ShowError& error);
    void drop_after(std::size_t keep);
    // The tab bar brought in line with the results: now, or within tabs_ms.
    void sync_tabs(bool all_titles = false);
    void sync_tabs_soon();
    void choose(std::size_t index);
    // The titles of tabs whose results are arriving or have changed, or of all.
    void retitle(bool all = false);
    QString title(std::size_t index) const;
    void show_edit_line();

    std::vector<Shown> results_;
    std::size_t current_ = 0;
    bool run_started_ = true; // the run's first result has come
    bool syncing_ = false;    // the tab bar is being changed, not chosen from
    QTabBar* tabs_;
    ResultFind* find_;
    FilterRow* filter_;
    QToolButton* filter_toggle_;
    ResultOrder::CollationLookup lookup_;
    ResultEdits::TargetLookup target_lookup_;
    ResultEdits::Encoder encoder_;
    bool editing_keys_ = false;
    QLabel* edit_line_;
    QToolButton* apply_;
    QToolButton* discard_;
    QLabel* progress_;
    QStackedLayout* pages_;
    QTimer titles_;
    QTimer tabs_due_;
};

} // namespace sqlpane::ui
