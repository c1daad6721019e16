// The grid's selection and what moves it: clicks, drags and keys.
#include "ui/grid/result_grid.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace sqlpane::ui {

// The point is in widget coordinates, so the content's origin comes off before the geometry is
// asked for a row and a column. Nothing is clamped here; select and select_column do that for the
// mouse handlers.
std::pair<std::size_t, std::size_t> ResultGrid::cell_at(QPoint point) const {
    const auto [origin_x, origin_y] = content_origin();
    return {geometry_.row_at(point.y() - origin_y), geometry_.column_at(point.x() - origin_x)};
}

void ResultGrid::set_selection(std::optional<CellRange> range) {
    // An unchanged range costs no repaint, as when a drag moves about within one cell.
    if (range == selection_)
        return;
    selection_ = range;
    update(viewport_);
}

// The anchor is the corner that stays and the current cell the one that moves. With `extend` the
// anchor is kept, so an anchor at row 5, column 2 and a new cell at row 3, column 4 select rows 3
// to 5 and columns 2 to 4, both ends included.
void ResultGrid::select(std::size_t row, std::size_t column, bool extend) {
    // The counts are unsigned, so without this an empty grid would make `row_count() - 1` wrap to
    // a huge row.
    if (row_count() == 0 || column_count() == 0)
        return;
    row = std::min(row, row_count() - 1);
    column = std::min(column, column_count() - 1);
    if (!extend) {
        anchor_row_ = row;
        anchor_column_ = column;
    }
    // From here on a drag or a Shift click extends by cells again and not by whole columns.
    whole_columns_ = false;
    current_row_ = row;
    current_column_ = column;
    set_selection(CellRange{std::min(anchor_row_, row), std::min(anchor_column_, column),
                            std::max(anchor_row_, row), std::max(anchor_column_, column)});
    current_moved();
}

// Tells assistive technology which cell is current by sending a focus event for the table's focus
// child. It does nothing while no such client is active or the focus is elsewhere.
void ResultGrid::current_moved() {
    if (!QAccessible::isActive() || !hasFocus())
        return;
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this);
    if (QAccessibleInterface* cell = table ? table->focusChild() : nullptr) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

// Selects from the first row to the last, whatever row was current, and remembers in
// whole_columns_ that later drags and Shift clicks should extend by columns. With `extend` only
// the column anchor is kept; the row anchor goes back to 0.
void ResultGrid::select_column(std::size_t column, bool extend) {
    if (row_count() == 0 || column_count() == 0)
        return;
    column = std::min(column, column_count() - 1);
    if (!extend)
        anchor_column_ = column;
    anchor_row_ = 0;
    whole_columns_ = true;
    current_row_ = 0;
    current_column_ = column;
    set_selection(CellRange{0, std::min(anchor_column_, column), row_count() - 1,
                            std::max(anchor_column_, column)});
    current_moved();
}

// The current cell stays where it was; only the anchor moves to the first cell, so a later
// extension starts from there.
void ResultGrid::select_all() {
    if (row_count() == 0 || column_count() == 0)
        return;
    anchor_row_ = anchor_column_ = 0;
    whole_columns_ = true;
    set_selection(CellRange{0, 0, row_count() - 1, column_count() - 1});
}

void ResultGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const auto [row, column] = cell_at(event->position().toPoint());
    if (editable_ && event->button() == Qt::LeftButton && data_row(row) &&
        column < column_count()) {
        select(row, column);
        // The empty text asks for the cell's present value to be edited; typed text would replace
        // it.
        emit edit_requested(row, column, QString());
        return;
    }
    // Qt's default passes this on to mousePressEvent, so a double click that edits nothing still
    // counts as a second press.
    QWidget::mouseDoubleClickEvent(event);
}

void ResultGrid::mousePressEvent(QMouseEvent* event) {
    if (!viewport_.contains(event->position().toPoint()))
        return QWidget::mousePressEvent(event);
    // The focus is taken before anything is selected because current_moved stays silent while the
    // grid lacks it.
    setFocus(Qt::MouseFocusReason);
    const auto [row, column] = cell_at(event->position().toPoint());
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier) && selection_;
    if (event->button() == Qt::RightButton) {
        // A right click inside the selection keeps it, so the menu can act on all of it; one
        // outside selects the cell under the pointer first.
        if (!selection_ || !selection_->contains(row, column))
            select(row, column);
        return; // the menu follows as a context menu event
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The name pressed is kept until the release, which sorts only if it comes on the same name.
    // It is noted for Shift presses too.
    pressed_name_.reset();
    if (row == 0 && values_->has_header())
        pressed_name_ = column;
    // A plain press on a name takes its column. A Shift press extends whole columns if those were
    // selected last, even when it lands on a value, and otherwise extends by cells.
    if (row == 0 && values_->has_header() && !extend)
        select_column(column);
    else if (extend && whole_columns_)
        select_column(column, true);
    else
        select(row, column, extend);
}

// A drag extends what the press began, in columns or in cells, from the anchor the press left.
void ResultGrid::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !selection_)
        return;
    const auto [row, column] = cell_at(event->position().toPoint());
    if (whole_columns_)
        select_column(column, true);
    else
        select(row, column, true);
}

void ResultGrid::mouseReleaseEvent(QMouseEvent* event) {
    // A name pressed and let go where it was sorts; a drag across names
    // only selects them.
    const std::optional<std::size_t> pressed = std::exchange(pressed_name_, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed ||
        !viewport_.contains(event->position().toPoint()))
        return;
    const auto [row, column] = cell_at(event->position().toPoint());
    if (row == 0 && column == *pressed)
        emit name_clicked(column, event->modifiers().testFlag(Qt::ShiftModifier));
}

void ResultGrid::contextMenuEvent(QContextMenuEvent* event) {
    emit menu_requested(event->globalPos());
}

// Counts by the height of a single line: a viewport 400 pixels high with lines of 20 gives 20
// rows. Both lower bounds matter, the inner against dividing by zero and the outer so that a page
// always moves by a row.
std::size_t ResultGrid::rows_per_page() const {
    return static_cast<std::size_t>(
        std::max(1, viewport_.height() / std::max(1, geometry_.line_height())));
}

void ResultGrid::go_to(std::size_t row, std::size_t column) {
    select(row, column);
    keep_current_in_view();
}

// Returns true when the key was taken as an edit; keyPressEvent goes on to navigation otherwise.
// Delete and undo do not need the current cell to hold data, since they concern the selection or
// earlier steps.
bool ResultGrid::edit_key(QKeyEvent* event) {
    // The keypad flag is dropped so that keys on the keypad act like the others.
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool on_data = data_row(current_row_).has_value() && current_column_ < column_count();
    if (event->key() == Qt::Key_F2 && mods == Qt::NoModifier && on_data) {
        emit edit_requested(current_row_, current_column_, QString());
        return true;
    }
    // Control+Shift+0: some layouts report the shifted key, ')' or '='.
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && on_data &&
        (event->key() == Qt::Key_0 || event->key() == Qt::Key_ParenRight ||
         event->key() == Qt::Key_Equal)) {
        emit null_requested(current_row_, current_column_);
        return true;
    }
    if (event->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
        emit delete_requested();
        return true;
    }
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        emit undo_requested(event->matches(QKeySequence::Redo));
        return true;
    }
    // A printable character starts editing with that character as the new text. Control, Alt and
    // Meta combinations are left out, as they are commands and not typing.
    const QString typed = event->text();
    if (on_data && !typed.isEmpty() && typed.at(0).isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        emit edit_requested(current_row_, current_column_, typed);
        return true;
    }
    return false;
}

void ResultGrid::keyPressEvent(QKeyEvent* event) {
    // Control+Insert adds a row where the rows can be changed (it copies
    // elsewhere, as some systems have it).
    if (editable_ && event->key() == Qt::Key_Insert &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        emit add_row_requested();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        emit copy_requested();
        return;
    }
    if (event->matches(QKeySequence::Find)) {
        emit find_requested();
        return;
    }
    if (event->key() == Qt::Key_F &&
        event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        emit filter_requested();
        return;
    }
    // The keyboard's way to click the current column's name, with Shift passed on as in a mouse
    // click.
    if (event->key() == Qt::Key_F6 && has_names()) {
        emit name_clicked(current_column_, event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    if (event->key() == Qt::Key_F3) {
        emit find_next_requested(event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select_all();
        return;
    }
    // This comes before the check for an empty grid, so undo still works when no rows are left.
    if (editable_ && edit_key(event))
        return;
    if (row_count() == 0 || column_count() == 0)
        return QWidget::keyPressEvent(event);
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    const std::size_t last_row = row_count() - 1, last_column = column_count() - 1;
    std::size_t row = current_row_, column = current_column_;
    switch (event->key()) {
    case Qt::Key_Up:
        row = row > 0 ? row - 1 : 0;
        break;
    case Qt::Key_Down:
        row = std::min(row + 1, last_row);
        break;
    case Qt::Key_Left:
        column = column > 0 ? column - 1 : 0;
        break;
    case Qt::Key_Right:
        column = std::min(column + 1, last_column);
        break;
    case Qt::Key_PageUp:
        // The comparison comes first because the subtraction is unsigned: from row 5 with 20 rows
        // per page, the result is 0 and not a wrapped number.
        row = row > rows_per_page() ? row - rows_per_page() : 0;
        break;
    case Qt::Key_PageDown:
        row = std::min(row + rows_per_page(), last_row);
        break;
    case Qt::Key_Home:
        column = 0;
        if (control)
            row = 0;
        break;
    case Qt::Key_End:
        column = last_column;
        if (control)
            row = last_row;
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    // Shift with nothing selected starts a new selection, as there is no anchor worth keeping.
    select(row, column, shift && selection_);
    keep_current_in_view();
}

// Scrolls each bar no further than needed to show the current cell, and not at all if it is in
// view already.
void ResultGrid::keep_current_in_view() {
    const std::int64_t top = margin + geometry_.row_top(current_row_);
    const std::int64_t bottom = top + geometry_.row_height(current_row_);
    const int left = margin + geometry_.column_left(current_column_);
    const int right = left + geometry_.column_width(current_column_);
    auto scroll = [](QScrollBar* bar, std::int64_t low, std::int64_t high, int page) {
        std::int64_t value = bar->value();
        if (high > value + page)
            value = high - page;
        // Checked last so that the near edge wins when a cell is larger than the page. With value
        // 100, page 200 and a cell from 250 to 600, the first test gives 400 and this one brings
        // it back to 250.
        if (low < value)
            value = low;
        bar->setValue(static_cast<int>(std::clamp<std::int64_t>(value, 0, bar->maximum())));
    };
    // For the first row the margin above it is brought into view as well; the next line does the
    // same for the first column.
    scroll(vertical_, top - margin * (current_row_ == 0), bottom, viewport_.height());
    scroll(horizontal_, left - margin * (current_column_ == 0), right, viewport_.width());
}

} // namespace sqlpane::ui
