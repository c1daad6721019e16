// How the grid paints: only the cells in view, each clipped to its cell,
// with the table's outer corners rounded.
#include "ui/grid/result_grid.h"

#include "ui/grid/cell_layout.h"
#include "ui/palette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTextOption>

#include <algorithm>

namespace sqlpane::ui {
namespace {

// Goes clockwise from the top left. The radius is at most half of either side, so arcs at
// neighbouring corners cannot overlap: a cell 10 px high gets at most 5. Angles count
// anticlockwise, hence the sweeps of -90, and arcTo draws the straight side up to each arc itself.
QPainterPath cell_path(const QRectF& r, unsigned corners, qreal radius) {
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    const qreal d = 2 * radius;
    QPainterPath path;
    auto round = [&](Corner c) { return (corners & c) && radius > 0; };
    if (round(top_left)) {
        path.moveTo(r.left(), r.top() + radius);
        path.arcTo(r.left(), r.top(), d, d, 180, -90);
    } else {
        path.moveTo(r.topLeft());
    }
    if (round(top_right))
        path.arcTo(r.right() - d, r.top(), d, d, 90, -90);
    else
        path.lineTo(r.topRight());
    if (round(bottom_right))
        path.arcTo(r.right() - d, r.bottom() - d, d, d, 0, -90);
    else
        path.lineTo(r.bottomRight());
    if (round(bottom_left))
        path.arcTo(r.left(), r.bottom() - d, d, d, 270, -90);
    else
        path.lineTo(r.bottomLeft());
    path.closeSubpath();
    return path;
}

} // namespace

void ResultGrid::paintEvent(QPaintEvent* event) {
    // Nothing may leave an event handler; a cell that cannot be laid out
    // (out of memory) is left unpainted rather than ending the program.
    try {
        // Before any cell is painted, as a settled height moves every row below it.
        settle_rows_in_view();
        paint_cells(event->rect());
    } catch (const std::exception&) {
        layouts_.clear();
    }
}

void ResultGrid::settle_rows_in_view() {
    // Remembered before heights change: a view scrolled to the end should stay there although the
    // end moves.
    const bool at_end = vertical_->maximum() > 0 && vertical_->value() == vertical_->maximum();
    // Settling can show more rows (a row came out shorter): a few passes.
    for (int pass = 0; pass < 4 && geometry_.estimated_row_count() > 0; ++pass) {
        const std::int64_t origin_y = content_origin().second;
        bool settled = false;
        // Tops are asked for afresh at each row, so a height settled just above already counts
        // when deciding whether the next row is in view.
        for (std::size_t r = geometry_.row_at(viewport_.top() - origin_y); r < row_count(); ++r) {
            if (origin_y + geometry_.row_top(r) > viewport_.bottom())
                break;
            if (geometry_.height_estimated(r)) {
                geometry_.settle(r, laid_out_row_height(r));
                settled = true;
            }
        }
        // Every row in view has its final height, so another pass would find nothing new.
        if (!settled)
            break;
        const QSignalBlocker quiet(vertical_); // this very paint shows the new place
        relayout();
        if (at_end)
            vertical_->setValue(vertical_->maximum());
    }
}

// The tallest cell decides, with one line as the least. NULL cells are skipped: they need no more
// than a line, and laying one out here would cache it upright, while painting wants it in italics.
int ResultGrid::laid_out_row_height(std::size_t row) {
    int height = geometry_.line_height();
    for (std::size_t c = 0; c < column_count(); ++c)
        if (!text_->is_null(source_row(row), c))
            if (const QTextLayout* text = cell_layout(row, c, font()))
                height = std::max(height, laid_out_height(*text) + 2 * GridGeometry::padding_y);
    return height;
}

void ResultGrid::paint_cells(const QRect& area) {
    const std::size_t rows = geometry_.row_count(), columns = geometry_.column_count();
    if (rows == 0 || columns == 0)
        return;
    QPainter painter(this);
    const QRect clip = area & viewport_;
    if (clip.isEmpty())
        return;
    painter.setClipRect(clip);

    // Content coordinates of the visible part, then the cells that meet it.
    const auto [origin_x, origin_y] = content_origin();
    // Rows and columns lie in order, so painting starts at the first one meeting the clip and each
    // loop ends at the first one past it.
    const std::size_t first_row = geometry_.row_at(clip.top() - origin_y);
    const std::size_t first_column = geometry_.column_at(clip.left() - origin_x);
    QFont italic = font();
    italic.setItalic(true);
    CellPainter cells{painter, font(), italic};
    for (std::size_t r = first_row; r < rows; ++r) {
        // Kept in 64 bits, since a long result can be higher than an int holds; it is narrowed
        // only for a row found to be in view.
        const std::int64_t top = origin_y + geometry_.row_top(r);
        if (top > clip.bottom())
            break;
        for (std::size_t c = first_column; c < columns; ++c) {
            const int left = origin_x + geometry_.column_left(c);
            if (left > clip.right())
                break;
            const QRect rect(left + GridGeometry::gap, static_cast<int>(top),
                             geometry_.column_width(c) - 2 * GridGeometry::gap,
                             geometry_.row_height(r));
            paint_cell(cells, r, c, rect);
        }
    }
}

// Fills are laid over one another, later ones on top: the row's colour, an edit, a failure, a
// search hit, then the selection. The bar, the line through the row and the text follow, so no
// fill covers them.
void ResultGrid::paint_cell(CellPainter& cells, std::size_t row, std::size_t column,
                            const QRect& rect) {
    QPainter& painter = cells.painter;
    const QColor& fill = row % 2 == 0 ? colours::row_even : colours::row_odd;
    const unsigned corners =
        rounded_corners(row, column, geometry_.row_count(), geometry_.column_count());
    // The row's colour, then a selection's accent over it, in the same shape.
    auto fill_cell = [&](const QColor& colour) {
        // Smoothing is switched on for rounded cells alone; the plain ones are filled as whole
        // pixels.
        if (corners) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(cell_path(rect, corners, corner_radius), colour);
            painter.setRenderHint(QPainter::Antialiasing, false);
        } else {
            painter.fillRect(rect, colour);
        }
    };
    fill_cell(fill);
    // Empty without an overlay, and then none of the edit states below can hold.
    const std::optional<std::size_t> fetched = overlay_ ? data_row(row) : std::nullopt;
    // A row added and not yet applied (one applied shows what was read back).
    const bool added = fetched && *fetched >= values_->data_row_count() &&
                       !overlay_->applied_value(*fetched, column);
    const bool deleted = fetched && overlay_->deleted(*fetched);
    const bool removed = fetched && overlay_->removed(*fetched);
    const bool failed = fetched && overlay_->failed(*fetched);
    // Two levels of absence: a null pointer means no pending value, while a pointer to an empty
    // optional means the cell is changed to NULL. A deleted row does not show its pending changes.
    const std::optional<std::string>* changed =
        fetched && !deleted ? overlay_->pending_value(*fetched, column) : nullptr;
    const std::optional<std::string>* applied =
        fetched && !changed ? overlay_->applied_value(*fetched, column) : nullptr;
    if (deleted || changed || added)
        fill_cell(deleted ? colours::deleted : colours::changed);
    if (failed)
        fill_cell(colours::failed);
    // Added rows are ruled out before source_row is asked, as they have no row in the result to
    // look up.
    if (highlight_ && !(row == 0 && has_names()) && !added &&
        (*highlight_)(source_row(row), column))
        fill_cell(colours::found);
    if (selection_ && selection_->contains(row, column))
        fill_cell(colours::selection);
    // The marks: a bar at the left edge; a line through a deleted row.
    if (((deleted || failed || added) && column == 0) || changed)
        painter.fillRect(QRect(rect.left(), rect.top() + 2, 3, rect.height() - 4),
                         failed ? colours::failed_mark : colours::edit_mark);
    if (deleted || removed) {
        painter.setPen(removed ? colours::null_text : colours::edit_mark);
        painter.drawLine(rect.left() + 2, rect.center().y(), rect.right() - 2, rect.center().y());
    }
    // A pending value comes before an applied one, and either replaces what was fetched, including
    // whether the cell counts as NULL.
    const std::optional<std::string>* shown = changed ? changed : applied;
    // An added row's column not given shows the word DEFAULT, dimmed as NULL is.
    const bool null =
        shown ? !shown->has_value() : added || text_->is_null(source_row(row), column);
    const QTextLayout* text = cell_layout(row, column, null ? cells.italic_font : cells.font);
    if (!text)
        return;
    painter.setPen(null || removed ? colours::null_text : colours::text);
    // Lines are centred within the wrap width: centre that on the cell, and
    // keep every line inside the cell.
    const qreal height = laid_out_height(*text);
    // For a cell at 50 that is 200 wide, the layout starts at 50 + 100 - 500 = -350; its centre,
    // 500 further on, falls at 150, the middle of the cell.
    const QPointF at(rect.left() + rect.width() / 2.0 - GridGeometry::wrap_width / 2.0,
                     rect.top() + (rect.height() - height) / 2);
    painter.save();
    // Narrows the clip already set for the viewport, and the restore below brings that one back
    // for the next cell.
    painter.setClipRect(rect, Qt::IntersectClip);
    text->draw(&painter, at);
    painter.restore();
}

// The pointer belongs to the cache and lasts until the cache is cleared, which a later call may
// do, so use it before asking for another cell. The font is not part of the key: whichever font
// laid a cell out first stays until then.
const QTextLayout* ResultGrid::cell_layout(std::size_t row, std::size_t column, const QFont& font) {
    // Unique for each cell while the column count stays the same: with 5 columns, row 2, column 3
    // is 13.
    const quint64 key = static_cast<quint64>(row) * geometry_.column_count() + column;
    auto found = layouts_.constFind(key);
    if (found != layouts_.constEnd())
        return found->get();
    // A full cache is dropped whole; the cells still in view are laid out again as they are asked
    // for.
    if (layouts_.size() >= max_cached_layouts)
        layouts_.clear();
    std::shared_ptr<QTextLayout> layout;
    QString text = text_->shown_text(source_row(row), column);
    // A pending value wins over an applied one, and that over the fetched text. An added row has
    // no fetched text, so a column without a value shows DEFAULT.
    if (const std::optional<std::size_t> fetched = overlay_ ? data_row(row) : std::nullopt) {
        const std::optional<std::string>* value = overlay_->pending_value(*fetched, column);
        if (!value)
            value = overlay_->applied_value(*fetched, column);
        if (value)
            text = text_->value_text(*value, column);
        else if (*fetched >= values_->data_row_count())
            text = QStringLiteral("DEFAULT");
    }
    if (row == 0 && has_names())
        text += sort_mark(column);
    if (!text.isEmpty())
        layout = lay_out(text, font, GridGeometry::wrap_width);
    // An empty text is stored as a null layout, so callers must check for null, and the cell is
    // not worked out again at the next paint.
    return layouts_.insert(key, std::move(layout))->get();
}

// Only the pointer is kept, so the overlay must live for as long as it is set here; null takes it
// away.
void ResultGrid::set_overlay(const Overlay* overlay) {
    overlay_ = overlay;
    overlay_changed();
}

void ResultGrid::overlay_changed() {
    layouts_.clear(); // a changed cell's text is laid out anew
    sync_added();
    update(viewport_);
}

// Added rows are the last ones, so cutting the end removes exactly them. A caller then runs
// sync_added to bring them back.
void ResultGrid::drop_added() {
    geometry_.resize_rows(geometry_.row_count() - added_shown_);
    added_shown_ = 0;
}

void ResultGrid::sync_added() {
    const std::size_t wanted = overlay_ && has_names() ? overlay_->added_count() : 0;
    if (wanted == added_shown_)
        return;
    // Replaces the old number of added rows by the new one: 101 rows with 2 added and 3 wanted
    // become 102. New ones start one line high.
    geometry_.resize_rows(geometry_.row_count() - added_shown_ + wanted);
    added_shown_ = wanted;
    current_row_ = std::min(current_row_, row_count() - 1);
    // A selection reaching past the last row is dropped, not cut short.
    if (selection_ && selection_->bottom >= row_count())
        selection_.reset();
    relayout();
    cells_replaced();
}

} // namespace sqlpane::ui
