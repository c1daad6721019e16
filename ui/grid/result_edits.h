#pragma once

#include "db/edits.h"
#include "ui/grid/result_grid.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace sqlpane::ui {

// Whether, and how, the rows of one grid's result can be changed. The
// table and its key are looked up once the result is whole and in view,
// on a connection of their own (never on the window's thread).
class ResultEdits : public QObject, public ResultGrid::Overlay {
    Q_OBJECT
  public:
    // Looks up where the rows can be changed; `done` on the window's thread.
    using TargetLookup = std::function<void(std::shared_ptr<const db::Rows> rows,
                                            std::function<void(db::EditTarget)> done)>;

    // A child of the grid, gone with it: the grid's overlay while both live.
    explicit ResultEdits(ResultGrid* grid);
    void set_target_lookup(TargetLookup lookup) { lookup_ = std::move(lookup); }
    // Text as bytes of the character set named; nullopt when that set
    // cannot hold a character of it.
    using Encoder =
        std::function<std::optional<std::string>(const QString&, const std::string& charset)>;
    void set_encoder(Encoder encoder) { encode_ = std::move(encoder); }
    // Whether the editing keys act on an editable result. Off until the
    // window can apply what they change.
    void set_keys_enabled(bool enabled);

    // While an apply runs, the edits stay as they are: nothing changes,
    // discards, undoes or redoes them until it has ended.
    void set_frozen(bool frozen);
    bool frozen() const { return frozen_; }

    // Asks where the result in the grid can be changed, unless that is
    // known or being asked, or the result is still arriving.
    void look_up();
    // Known once looked up for the result now shown.
    const std::optional<db::EditTarget>& target() const { return target_; }
    // One line for the result area: why the result is read-only; empty
    // when it can be edited, or is not known yet.
    QString line() const;

    // Changes waiting to be applied, by data row (0 the first past the
    // names) as fetched. Each step can be undone and redone; a new result
    // drops them (the window asks before it lets that happen).
    const db::PendingEdits& pending() const;
    bool has_pending() const {
        return !now_.changed.empty() || !now_.deleted.empty() || !now_.added.empty();
    }
    // A cell's new value; false when it is the value read, or the row is
    // deleted (the value is then not changed but dropped).
    bool set_value(std::size_t row, std::size_t column, db::CellValue value);
    // Rows marked to be deleted, their changes dropped: a row is deleted as
    // it was read.
    void remove_rows(std::vector<std::size_t> rows);
    // A new row at the end, every column its DEFAULT until given; its place
    // among the added rows (its data row follows the result's and inserted()).
    std::size_t add_row();
    // The same, its first cell made current (Control+Insert, the menu).
    void add_row_in_view();
    bool set_added_value(std::size_t added, std::size_t column, db::CellValue value);
    bool can_undo() const { return step_ > 0; }
    bool can_redo() const { return step_ < steps_.size(); }
    void undo();
    void redo();
    void discard();
    // What a changed cell now holds; null when it is not changed.
    const db::CellValue* pending_value(std::size_t row, std::size_t column) const override;
    bool deleted(std::size_t row) const override;
    const db::CellValue* applied_value(std::size_t row, std::size_t column) const override;
    bool removed(std::size_t row) const override;
    bool failed(std::size_t row) const override { return failed_ == row; }
    std::size_t added_count() const override { return inserted_ + now_.added.size(); }
    // Rows an apply added and read back, shown after the result's rows and
    // changed as they are; the pending added rows follow them.
    std::size_t inserted() const { return inserted_; }
    // The data row of the k-th pending added row.
    std::size_t added_row(std::size_t k) const { return first_added() + k; }

    // The statements that apply the pending edits, and the result's rows
    // they are checked against (held for as long as the apply needs them).
    std::vector<db::EditStatement> statements(const db::LiteralStyle& style) const;
    std::shared_ptr<const db::Rows> values() const { return grid_->values(); }
    const db::ReadAgain& read_again() const { return again_; }
    // An apply was committed: the rows read again show what the server
    // holds, deleted rows stay struck through and out of reach, and
    // nothing is pending (nor can be undone).
    void applied(const db::ReadAgain& again,
                 const std::vector<std::optional<std::vector<db::CellValue>>>& inserted = {});
    // An apply stopped at data row `row`, now marked; nullopt clears the mark.
    void mark_failed(std::optional<std::size_t> row);

    // The in-place editor over grid cell (row, column), holding `typed` or
    // else the cell's value (a byte string's as hex); null when closed.
    void open_editor(std::size_t row, std::size_t column, const QString& typed);
    QWidget* editor() const { return editor_; }
    // The editor's text as the cell's new value; false (the editor stays
    // open, `problem()` says why) when the text cannot be that value.
    // `move`: the next cell (1, Tab) or the one before (-1, Shift+Tab) made current.
    bool finish_editing(int move = 0);
    void cancel_editing();
    QString problem() const { return problem_; }
    // "3 rows changed · 1 deleted · 1 added"; empty with nothing pending.
    QString summary() const;

  signals:
    void changed();

  private:
    // The pending edits: each data row's changed cells, the rows to delete
    // and the rows to add.
    struct Now {
        std::map<std::size_t, std::map<std::size_t, db::CellValue>> changed;
        std::set<std::size_t> deleted;
        std::vector<db::PendingEdits::Added> added;
    };
    // One step, as what it changed, so that a step costs what it touched:
    // cells before and after (nullopt: not changed), rows marked or no
    // longer marked deleted, and the added rows whole when it touched them.
    struct Step {
        struct Cell {
            std::size_t row, column;
            std::optional<db::CellValue> before, after;
        };
        std::vector<Cell> cells;
        std::vector<std::size_t> deleted_on, deleted_off;
        std::optional<std::vector<db::PendingEdits::Added>> added_before, added_after;
    };
    void run(const Step& step, bool forward);
    void push(Step step);
    void forget_steps();
    db::CellValue read(std::size_t row, std::size_t column) const;

    QString editor_text() const;
    QString message(const std::string& text) const;
    // Whether `value` cannot go into `column` as it stands; says why.
    bool refused(std::size_t column, const db::CellValue& value);

    Now now_;
    std::vector<Step> steps_;
    std::size_t step_ = 0;                          // steps done
    mutable std::optional<db::PendingEdits> built_; // now_ as pending() gives it
    db::ReadAgain again_;                           // rows read again after an apply
    std::vector<std::size_t> removed_;              // rows an apply deleted, sorted
    std::optional<std::size_t> failed_;
    std::size_t inserted_ = 0;
    // The result's data rows, and the first data row of the pending added ones.
    std::size_t data_rows() const;
    std::size_t first_added() const { return data_rows() + inserted_; }
    Encoder encode_;
    bool keys_enabled_ = false;
    bool frozen_ = false;
    QWidget* editor_ = nullptr;
    std::size_t editing_row_ = 0, editing_column_ = 0; // the data row and column
    std::size_t editing_grid_row_ = 0;
    QString problem_;
    ResultGrid* grid_;
    TargetLookup lookup_;
    std::optional<db::EditTarget> target_;
    // The values the target was asked for: a new result forgets it.
    std::weak_ptr<const db::Rows> asked_;
};

} // namespace sqlpane::ui
