/*
 * Keeps the edits made to a grid's result as a list of undoable steps, shows them through the
 * grid's overlay and hands them on as statements. Grid signals arrive in the constructor's slots;
 * an edit that changes something becomes a Step, which push() records and run() plays onto now_,
 * and pending() turns now_ into the form the statements are built from. Data rows are numbered in
 * three runs: the fetched rows, then the rows added by earlier applies, then the pending added
 * rows, which start at first_added(). look_up() has to deliver an editable target before the
 * editor opens or statements() gives anything. After a commit, applied() moves the outcome into
 * again_ and removed_ and drops the steps.
 */
#include "ui/grid/result_edits.h"

#include "db/charset.h"

#include "ui/grid/result_grid.h"
#include "ui/text_codec.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace sqlpane::ui {

namespace {

// Bytes from hex digits (spaces allowed); nullopt when they are not that.
std::optional<std::string> from_hex(const QString& text) {
    // Characters outside Latin-1 become '?' here, which the digit check below rejects. "0x41 42"
    // loses its space and prefix, leaving "4142", which gives the bytes "AB". Empty text gives an
    // empty byte string, not nullopt.
    QByteArray digits = text.toLatin1();
    digits.replace(' ', "");
    if (digits.startsWith("0x") || digits.startsWith("0X"))
        digits.remove(0, 2);
    if (digits.size() % 2 != 0)
        return std::nullopt;
    // fromHex() skips characters that are not hex digits, so without this check a typing slip
    // would yield other bytes instead of a refusal.
    for (const char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return QByteArray::fromHex(digits).toStdString();
}

// Enter (or Control+Enter in several lines) and Tab finish, Escape cancels.
class EditorKeys : public QObject {
  public:
    EditorKeys(ResultEdits* edits, bool lines) : QObject(edits), edits_(edits), lines_(lines) {}
    // Returning true keeps the key from the editor widget; otherwise Tab would also move the focus
    // or insert a tab. Keys not handled here go on to the widget as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (key->key() == Qt::Key_Escape) {
            edits_->cancel_editing();
            return true;
        }
        // Shift+Tab arrives as Key_Backtab, not as Key_Tab with a modifier, hence the two key
        // codes and the -1 for the second.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            edits_->finish_editing(key->key() == Qt::Key_Tab ? 1 : -1); // and on to the next cell
            return true;
        }
        // In a box of several lines a plain Enter fails this test and falls through, so the box
        // inserts a line break itself.
        if (enter && (!lines_ || key->modifiers().testFlag(Qt::ControlModifier))) {
            edits_->finish_editing();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    ResultEdits* edits_;
    bool lines_;
};

} // namespace

ResultEdits::ResultEdits(ResultGrid* grid) : QObject(grid), grid_(grid) {
    grid->set_overlay(this);
    // The grid's editable state is derived afresh on each change, from the keys, the freeze and
    // the target together. A method that alters frozen_ or target_ therefore has to emit
    // changed(), or the grid keeps the old state.
    connect(this, &ResultEdits::changed, grid, [grid, this] {
        grid->set_editable(keys_enabled_ && !frozen_ && target_ && target_->editable());
        grid->overlay_changed();
    });
    connect(grid, &ResultGrid::edit_requested, this, &ResultEdits::open_editor);
    connect(grid, &ResultGrid::null_requested, this, [this](std::size_t row, std::size_t column) {
        if (const auto data = grid_->data_row(row))
            set_value(*data, column, std::nullopt);
    });
    // The selection is in grid rows, both ends included, and data_row() turns each into a data
    // row, as a sorted grid shows them in another order. Without a selection first and last are
    // both the current row, so one row is taken.
    connect(grid, &ResultGrid::delete_requested, this, [this] {
        const auto selection = grid_->selection();
        std::vector<std::size_t> rows;
        const std::size_t first = selection ? selection->top : grid_->current_row();
        const std::size_t last = selection ? selection->bottom : grid_->current_row();
        for (std::size_t r = first; r <= last; ++r)
            if (const auto data = grid_->data_row(r))
                rows.push_back(*data);
        remove_rows(rows);
    });
    connect(grid, &ResultGrid::add_row_requested, this, &ResultEdits::add_row_in_view);
    connect(grid, &ResultGrid::undo_requested, this,
            [this](bool again) { again ? redo() : undo(); });
    // What is kept here is indexed by rows and columns of the old result, so all of it goes
    // together. The editor closes first because finish_editing() looks its column up in the values
    // then shown.
    connect(grid, &ResultGrid::values_replaced, this, [this] {
        cancel_editing();
        target_.reset();
        asked_.reset();
        forget_steps();
        again_.clear();
        removed_.clear();
        failed_.reset();
        inserted_ = 0;
        emit changed();
    });
}

void ResultEdits::look_up() {
    const std::shared_ptr<const db::Rows> values = grid_->values();
    if (!lookup_ || !values || !values->has_header() || grid_->streaming() ||
        values->column_count() == 0)
        return;
    // Neither owner coming before the other means both pointers share one control block, so this
    // is the very result already asked about. The weak pointer does not keep the rows alive, yet a
    // later result cannot be mistaken for them even if it lands at the same address.
    if (!asked_.owner_before(values) && !values.owner_before(asked_))
        return; // asked already
    asked_ = values;
    // The answer may come after this object is gone or another result is shown. The QPointer
    // covers the first; holding `values` in the callback keeps its address from being reused,
    // which makes the comparison below reliable.
    QPointer<ResultEdits> self(this);
    lookup_(values, [self, values](db::EditTarget target) {
        if (!self || self->grid_->values() != values)
            return; // another result is shown now
        self->target_ = std::move(target);
        emit self->changed();
    });
}

// A problem comes before anything else, then the read-only reason, then the summary of pending
// edits. With no target known and no problem, the line is empty.
QString ResultEdits::line() const {
    if (!problem_.isEmpty())
        return problem_;
    if (!target_)
        return {};
    if (!target_->editable())
        return message(target_->read_only);
    return summary();
}

std::size_t ResultEdits::data_rows() const {
    const auto values = grid_->values();
    return values ? values->data_row_count() : 0;
}

// The value before pending edits. Rows in again_ are looked for first, both because they are newer
// than the fetched ones and because rows added by an apply have numbers past data_rows() and would
// otherwise read as NULL.
db::CellValue ResultEdits::read(std::size_t row, std::size_t column) const {
    if (const auto found = again_.find(row); found != again_.end())
        return found->second[column];
    if (row >= data_rows())
        return std::nullopt; // an added row: nothing was read
    const auto values = grid_->values();
    // With a header, row 0 of the stored rows holds the names: data row 4 is then stored row 5.
    const std::size_t at = row + (values->has_header() ? 1 : 0);
    if (values->is_null(at, column))
        return std::nullopt;
    return std::string(values->cell(at, column));
}

// Built on first use and kept until run() or forget_steps() resets it, so the reference returned
// holds only until the next edit, undo or redo. Changed and deleted rows come out in ascending
// order, since now_ keeps them in a map and a set.
const db::PendingEdits& ResultEdits::pending() const {
    if (!built_) {
        db::PendingEdits p;
        for (const auto& [row, cells] : now_.changed)
            p.changed.push_back({row, cells});
        p.deleted.assign(now_.deleted.begin(), now_.deleted.end());
        p.added = now_.added;
        built_ = std::move(p);
    }
    return *built_;
}

// Plays one step onto now_, forward for doing and redoing, backward for undoing. A cell value has
// two levels: an outer nullopt means "not changed" and erases the entry, while a set value holding
// nullopt is a NULL to be written.
void ResultEdits::run(const Step& step, bool forward) {
    for (const Step::Cell& c : step.cells) {
        if (const auto& value = forward ? c.after : c.before) {
            now_.changed[c.row][c.column] = *value;
        } else if (const auto row = now_.changed.find(c.row); row != now_.changed.end()) {
            row->second.erase(c.column);
            // An emptied row is dropped, since has_pending() and summary() take an entry in
            // `changed` to be a changed row.
            if (row->second.empty())
                now_.changed.erase(row);
        }
    }
    for (const std::size_t row : forward ? step.deleted_on : step.deleted_off)
        now_.deleted.insert(row);
    for (const std::size_t row : forward ? step.deleted_off : step.deleted_on)
        now_.deleted.erase(row);
    // A nullopt list means the step did not touch the added rows; an empty list means that none
    // are left.
    if (const auto& added = forward ? step.added_after : step.added_before)
        now_.added = *added;
    built_.reset();
}

// With three steps recorded and one undone, step_ is 2: the third is cut off and the new step
// takes its place. The step is run from steps_ because the parameter has been moved from.
void ResultEdits::push(Step step) {
    steps_.resize(step_); // what was undone is gone
    steps_.push_back(std::move(step));
    run(steps_.back(), true);
    ++step_;
    emit changed();
}

void ResultEdits::forget_steps() {
    now_ = {};
    steps_.clear();
    step_ = 0;
    built_.reset();
}

QString ResultEdits::message(const std::string& text) const {
    // It names columns and tables in the character set the rows came in.
    const auto values = grid_->values();
    const std::string charset = values ? values->read_with().charset : std::string();
    return decode_from_charset(text, charset.empty() ? "utf8mb4" : charset);
}

// Freezing closes an open editor and drops its text, so that it cannot be finished in the middle
// of an apply.
void ResultEdits::set_frozen(bool frozen) {
    if (frozen)
        cancel_editing();
    frozen_ = frozen;
    emit changed();
}

// Returns true only when a step was recorded. Pending added rows go to set_added_value(), because
// their values live in now_.added and have no read value to compare with.
bool ResultEdits::set_value(std::size_t row, std::size_t column, db::CellValue value) {
    const auto values = grid_->values();
    if (frozen_)
        return false;
    if (row >= first_added())
        return set_added_value(row - first_added(), column, std::move(value));
    if (refused(column, value))
        return false;
    if (!values || column >= values->column_count() || deleted(row) || removed(row))
        return false;
    if (target_) {
        if (const std::string why = db::why_not_editable(*target_, *values, row, column);
            !why.empty()) {
            problem_ = message(why);
            emit changed();
            return false;
        }
    }
    const db::CellValue* now = pending_value(row, column);
    // Say 5 was read and 7 is pending. Setting 5 gives before 7 and after nullopt, so the step
    // removes the change; setting 7 again gives equal sides and records nothing. The copy is
    // needed because `now` points into now_, which push() alters.
    const auto before = now ? std::optional<db::CellValue>(*now) : std::nullopt;
    // Back to what was read is no longer a change.
    const std::optional<db::CellValue> after =
        value == read(row, column) ? std::nullopt : std::optional<db::CellValue>(std::move(value));
    if (before == after)
        return false;
    push({{{row, column, before, after}}, {}, {}, {}, {}});
    return true;
}

// Deletions of fetched rows and removals of added rows go into one step, so a single undo brings
// them all back. A row the target refuses is passed over with a message while the others are still
// handled.
void ResultEdits::remove_rows(std::vector<std::size_t> rows) {
    if (frozen_)
        return;
    std::sort(rows.begin(), rows.end()); // a whole result's rows cost no more than their count
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    Step step;
    // Added rows not yet applied simply go, the last first.
    std::vector<std::size_t> added;
    for (const std::size_t row : rows)
        if (row >= first_added() && row - first_added() < now_.added.size())
            added.push_back(row - first_added());
    if (!added.empty()) {
        std::sort(added.rbegin(), added.rend());
        added.erase(std::unique(added.begin(), added.end()), added.end());
        // Worked out on a copy, as now_ changes only when push() runs the step. Erasing from the
        // highest index down keeps the lower ones valid: of five added rows, removing 1 and 3
        // erases 3 first, and 1 still names the same row.
        std::vector<db::PendingEdits::Added> after = now_.added;
        for (const std::size_t a : added)
            after.erase(after.begin() + std::ptrdiff_t(a));
        step.added_before = now_.added;
        step.added_after = std::move(after);
    }
    const auto values = grid_->values();
    for (const std::size_t row : rows) {
        if (row >= first_added() || removed(row) || deleted(row))
            continue;
        if (target_ && values) {
            if (const std::string why = db::why_not_editable(*target_, *values, row);
                !why.empty()) {
                problem_ = message(why);
                emit changed();
                continue;
            }
        }
        step.deleted_on.push_back(row);
        // A deleted row's changes go: it is deleted as it was read.
        if (const auto changed = now_.changed.find(row); changed != now_.changed.end())
            for (const auto& [column, value] : changed->second)
                step.cells.push_back({row, column, value, std::nullopt});
    }
    // added_after is tested for being set, not for having rows: removing the last added row leaves
    // it set but empty, and that is a step too.
    if (!step.deleted_on.empty() || step.added_after)
        push(std::move(step));
}

std::size_t ResultEdits::add_row() {
    std::vector<db::PendingEdits::Added> after = now_.added;
    after.emplace_back();
    // The added rows are stored whole, before and after, so a step on them costs as much as the
    // list is long. push() has already run the step when the size is taken below, so size() - 1 is
    // the new row.
    push({{}, {}, {}, now_.added, std::move(after)});
    return now_.added.size() - 1;
}

void ResultEdits::add_row_in_view() {
    if (frozen_ || !target_ || !target_->editable())
        return;
    add_row();
    // Comes after add_row(), whose changed() signal tells the grid its overlay has changed; the
    // new row is the last one.
    grid_->go_to(grid_->row_count() - 1, 0);
}

// A false result also covers a missing result or a column out of range, so callers need their own
// range check, as both setters have.
bool ResultEdits::refused(std::size_t column, const db::CellValue& value) {
    const auto values = grid_->values();
    if (!values || column >= values->column_count())
        return false;
    const std::string why = db::why_value_refused(values->columns()[column], value);
    if (why.empty())
        return false;
    problem_ = message(why);
    emit changed();
    return true;
}

bool ResultEdits::set_added_value(std::size_t added, std::size_t column, db::CellValue value) {
    const auto values = grid_->values();
    if (frozen_ || added >= now_.added.size() || !values || column >= values->column_count())
        return false;
    if (refused(column, value))
        return false;
    // A column absent from `cells` has been given no value, which is different from one holding
    // NULL. Setting a value adds the entry, and undo puts back the list without it.
    std::vector<db::PendingEdits::Added> after = now_.added;
    after[added].cells[column] = std::move(value);
    push({{}, {}, {}, now_.added, std::move(after)});
    return true;
}

void ResultEdits::undo() {
    if (frozen_ || !can_undo())
        return;
    // step_ counts the steps done, so the last one done is at step_ - 1 and the count drops before
    // the run. redo() does the reverse: it runs steps_[step_], the first one undone, and then
    // counts it.
    --step_;
    run(steps_[step_], false);
    emit changed();
}

void ResultEdits::redo() {
    if (frozen_ || !can_redo())
        return;
    run(steps_[step_], true);
    ++step_;
    emit changed();
}

void ResultEdits::discard() {
    if (frozen_ || !has_pending())
        return;
    Step step; // itself a step: undo brings the edits back
    for (const auto& [row, cells] : now_.changed)
        for (const auto& [column, value] : cells)
            step.cells.push_back({row, column, value, std::nullopt});
    step.deleted_off.assign(now_.deleted.begin(), now_.deleted.end());
    if (!now_.added.empty()) {
        step.added_before = now_.added;
        // Sets an empty list. Left as nullopt, run() would take the added rows as untouched and
        // keep them.
        step.added_after.emplace();
    }
    push(std::move(step));
}

// Null means no pending value, while a pointer to nullopt means a pending NULL. With 10 fetched
// rows and 2 inserted, first_added() is 12, so row 13 is the second pending added row. The pointer
// leads into now_ and must not be kept across an edit.
const db::CellValue* ResultEdits::pending_value(std::size_t row, std::size_t column) const {
    if (row >= first_added()) {
        if (row - first_added() >= now_.added.size())
            return nullptr;
        const auto& cells = now_.added[row - first_added()].cells;
        const auto cell = cells.find(column);
        return cell == cells.end() ? nullptr : &cell->second;
    }
    const auto changed = now_.changed.find(row);
    if (changed == now_.changed.end())
        return nullptr;
    const auto cell = changed->second.find(column);
    return cell == changed->second.end() ? nullptr : &cell->second;
}

bool ResultEdits::deleted(std::size_t row) const {
    return now_.deleted.count(row) != 0;
}

const db::CellValue* ResultEdits::applied_value(std::size_t row, std::size_t column) const {
    const auto found = again_.find(row);
    return found == again_.end() ? nullptr : &found->second[column];
}

bool ResultEdits::removed(std::size_t row) const {
    // The search needs removed_ in ascending order, which applied() restores after it appends.
    return std::binary_search(removed_.begin(), removed_.end(), row);
}

std::vector<db::EditStatement> ResultEdits::statements(const db::LiteralStyle& style) const {
    const auto values = grid_->values();
    if (!target_ || !target_->editable() || !values)
        return {};
    // again_ goes along because, after an earlier apply, the fetched values of those rows may be
    // out of date.
    return db::edit_statements(*target_, *values, pending(), style, &again_);
}

// Call it while the applied edits are still pending: they are read from pending() first and
// forgotten near the end. Rows missing from `again` are rebuilt from the written cells, with
// read() filling in the rest.
void ResultEdits::applied(const db::ReadAgain& again,
                          const std::vector<std::optional<std::vector<db::CellValue>>>& inserted) {
    const db::PendingEdits done = pending();
    const auto values = grid_->values();
    // A row its key no longer finds shows what was written to it.
    for (const db::PendingEdits::Change& change : done.changed) {
        if (again.count(change.row))
            continue;
        std::vector<db::CellValue> row;
        for (std::size_t c = 0; values && c < values->column_count(); ++c)
            row.push_back(change.cells.count(c) ? change.cells.at(c) : read(change.row, c));
        again_[change.row] = std::move(row);
    }
    for (const auto& [row, cells] : again)
        again_[row] = cells;
    // Rows deleted now join those of earlier applies. Their entries in again_ go, so
    // applied_value() gives null for them.
    removed_.insert(removed_.end(), done.deleted.begin(), done.deleted.end());
    std::sort(removed_.begin(), removed_.end());
    for (const std::size_t row : done.deleted)
        again_.erase(row);
    // Added rows read back become rows like the others.
    for (const auto& row : inserted)
        if (row)
            again_[data_rows() + inserted_++] = *row;
    // The steps hold values and added-row positions from before the apply, and first_added() has
    // moved past the inserted rows, so playing one back would restore a state that no longer fits.
    // An entry of `inserted` without a row takes no number: with 10 fetched rows, {A, nullopt, B}
    // become rows 10 and 11.
    forget_steps();
    failed_.reset();
    emit changed();
}

void ResultEdits::mark_failed(std::optional<std::size_t> row) {
    failed_ = row;
    // The mark is announced before the grid moves. Below, the grid row is the data row plus one,
    // which does not hold under a sort order, so the grid then stays where it is.
    emit changed();
    // Brought into view where the rows show in the order fetched.
    if (row && !grid_->order() && *row < data_rows() + added_count())
        grid_->go_to(*row + 1, grid_->current_column());
}

// Counts rows, not cells: three cells changed in one row give "1 row changed". The English locale
// is fixed so that large counts are grouped to match the English words, as in "1,234 deleted".
QString ResultEdits::summary() const {
    const Now& p = now_;
    static const QLocale english(QLocale::English);
    QStringList parts;
    if (!p.changed.empty())
        parts << english.toString(qulonglong(p.changed.size())) +
                     (p.changed.size() == 1 ? QStringLiteral(" row changed")
                                            : QStringLiteral(" rows changed"));
    if (!p.deleted.empty())
        parts << english.toString(qulonglong(p.deleted.size())) + QStringLiteral(" deleted");
    if (!p.added.empty())
        parts << english.toString(qulonglong(p.added.size())) + QStringLiteral(" added");
    return parts.join(QStringLiteral(" \u00b7 "));
}

void ResultEdits::set_keys_enabled(bool enabled) {
    keys_enabled_ = enabled;
    grid_->set_editable(keys_enabled_ && !frozen_ && target_ && target_->editable());
}

void ResultEdits::open_editor(std::size_t row, std::size_t column, const QString& typed) {
    const std::optional<std::size_t> data = grid_->data_row(row);
    if (!keys_enabled_ || frozen_ || !target_ || !target_->editable() || !data || deleted(*data) ||
        removed(*data))
        return;
    // Closes an editor still open, dropping its text, so that there is at most one. This also
    // clears the last problem.
    cancel_editing();
    if (*data < first_added()) {
        if (const std::string why = db::why_not_editable(*target_, *grid_->values(), *data, column);
            !why.empty()) {
            problem_ = message(why);
            emit changed();
            return;
        }
    }
    // Both row numbers are kept: the data row says where the value goes, the grid row where the
    // cursor moves on from.
    editing_row_ = *data;
    editing_grid_row_ = row;
    editing_column_ = column;
    problem_.clear();
    // Typed text replaces the cell's value; without it the editor starts from the pending value
    // or, failing that, the one read. Bytes are shown as hex, the form from_hex() takes back.
    QString text = typed;
    if (typed.isEmpty()) {
        const db::CellValue* changed = pending_value(*data, column);
        const db::CellValue value = changed ? *changed : read(*data, column);
        if (value)
            text = grid_->values()->columns()[column].is_binary()
                       ? QString::fromLatin1(QByteArray::fromStdString(*value).toHex())
                       : grid_->decoded_value(*value, column);
    }
    // The text at opening decides the widget for the whole edit. A line edit holds a single line,
    // so text with a line break gets a box at least six text lines high.
    const bool lines = text.contains(QLatin1Char('\n'));
    QRect at = grid_->cell_rect(row, column);
    if (lines) {
        auto* box = new QPlainTextEdit(grid_);
        box->setPlainText(text);
        at.setHeight(std::max(at.height(), 6 * grid_->fontMetrics().height()));
        editor_ = box;
    } else {
        auto* line = new QLineEdit(grid_);
        // (its default keeps 32,767 characters and cuts the rest)
        line->setMaxLength(std::numeric_limits<int>::max());
        line->setText(text);
        editor_ = line;
    }
    editor_->setObjectName(QStringLiteral("cell_editor"));
    editor_->setAccessibleName(QStringLiteral("edit cell"));
    editor_->installEventFilter(new EditorKeys(this, lines));
    // Cut to the grid's own area, so a box taller than its cell does not reach past the grid's
    // edge.
    editor_->setGeometry(at.adjusted(0, 0, 0, 0).intersected(grid_->rect()));
    editor_->show();
    editor_->setFocus();
}

QString ResultEdits::editor_text() const {
    if (auto* line = qobject_cast<QLineEdit*>(editor_))
        return line->text();
    if (auto* box = qobject_cast<QPlainTextEdit*>(editor_))
        return box->toPlainText();
    return {};
}

// Turns the text into the column's bytes, checks them, and only then closes the editor. Each
// failed check returns false before editor_ is touched.
bool ResultEdits::finish_editing(int move) {
    if (!editor_)
        return false;
    const QString text = editor_text();
    db::CellValue value;
    if (grid_->values()->columns()[editing_column_].is_binary()) {
        value = from_hex(text);
        if (!value) {
            problem_ = QStringLiteral("a byte string is edited as hex digits: \"") + text +
                       QStringLiteral("\" is not that");
            emit changed();
            return false;
        }
    } else {
        // In the character set the column's values came in, which the
        // apply's session speaks.
        const std::string charset =
            db::codec_of_charset(grid_->values()->columns()[editing_column_].charset).name;
        // Without an encoder the text is stored as UTF-8.
        value = encode_ ? encode_(text, charset) : std::optional<std::string>(text.toStdString());
        if (!value) {
            problem_ = QStringLiteral("the connection's character set (") +
                       QString::fromStdString(charset) + QStringLiteral(") cannot hold that text");
            emit changed();
            return false;
        }
    }
    // Refused with the editor still open, so nothing typed is lost.
    if (refused(editing_column_, value))
        return false;
    problem_.clear();
    // editor_ is null before the focus moves, so a call made in response finds no open editor.
    // deleteLater() is needed because this can run inside the editor's own key event, where
    // deleting it at once would destroy the object still being served.
    QWidget* editor = std::exchange(editor_, nullptr);
    editor->deleteLater();
    grid_->setFocus();
    set_value(editing_row_, editing_column_, std::move(value));
    // set_value() sends no signal when the value is unchanged, yet the editor has closed and
    // listeners need to know.
    emit changed();
    // A move of -1 from column 0 wraps to the largest std::size_t, which fails the test below, so
    // the cursor stays put. Going past the last column fails it the same way; the move does not go
    // on to another row.
    const std::size_t next = editing_column_ + std::size_t(move);
    if (move != 0 && next < grid_->column_count())
        grid_->go_to(editing_grid_row_, next);
    return true;
}

// Drops the typed text and clears the problem even with no editor open, but sends changed() only
// when one was closed.
void ResultEdits::cancel_editing() {
    problem_.clear();
    if (QWidget* editor = std::exchange(editor_, nullptr)) {
        editor->deleteLater();
        grid_->setFocus();
        emit changed();
    }
}

} // namespace sqlpane::ui
