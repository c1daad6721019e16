// The grid showing some of its rows, in another order: sorted, filtered.
#include "ui/grid/result_grid.h"

#include <QFontMetrics>

namespace sqlpane::ui {

// While an order is shown, whole_ keeps the geometry of the full result, and geometry_ that of the
// view. Names are required because an ordered geometry takes row 0 for them.
void ResultGrid::set_order(std::shared_ptr<const db::RowOrder> order) {
    if (order == order_ || !has_names())
        return;
    drop_added(); // the rows of either order, then the added ones again
    GridGeometry next;
    // An order's numbers refer to the full result, so a new view is built from whole_, not from
    // the view it replaces.
    if (order)
        next = (order_ ? whole_ : geometry_).ordered(*order);
    if (!order_)
        whole_ = std::move(geometry_);
    geometry_ = order ? std::move(next) : std::move(whole_);
    if (!order)
        whole_ = {};
    order_ = std::move(order);
    // Layouts and the selection go by position in the view, and those positions now show other
    // rows.
    layouts_.clear();
    selection_.reset();
    whole_columns_ = false;
    sync_added();
    current_row_ = std::min(current_row_, row_count() - 1);
    anchor_row_ = current_row_;
    anchor_column_ = current_column_;
    relayout();
    update();
    cells_replaced();
}

void ResultGrid::grow_order() {
    if (!order_ || geometry_.row_count() - added_shown_ - 1 >= order_->size())
        return;
    // Also the index of the first new row, so a repaint is needed only if that row starts above
    // the viewport's bottom.
    const std::size_t before = geometry_.row_count() - added_shown_;
    drop_added();
    whole_.extend_ordered(geometry_, *order_);
    sync_added();
    relayout();
    if (geometry_.row_top(before) <= vertical_->value() + viewport_.height())
        update(viewport_);
}

QString ResultGrid::sort_mark(std::size_t column) const {
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        if (marks_[i].column != column)
            continue;
        QString mark = QStringLiteral(" ") + QChar(marks_[i].descending ? 0x25bc : 0x25b2);
        if (marks_.size() > 1)
            mark += QString::number(i + 1);
        return mark;
    }
    return {};
}

void ResultGrid::set_sort_marks(const std::vector<SortMark>& marks) {
    // Set before the widths are worked out, since sort_mark reads the marks from here.
    marks_ = marks;
    layouts_.clear();
    const QFontMetrics metrics(font());
    for (const SortMark& mark : marks_) {
        if (mark.column >= column_count())
            continue;
        const QString name = text_->shown_text(0, mark.column) + sort_mark(mark.column);
        const int width = metrics.horizontalAdvance(name) + 2 * GridGeometry::padding_x +
                          2 * GridGeometry::gap + 2;
        geometry_.widen(mark.column, std::min(width, GridGeometry::wrap_width));
        // The full geometry is widened too, so the mark still fits when the order is taken away.
        if (order_)
            whole_.widen(mark.column, std::min(width, GridGeometry::wrap_width));
    }
    relayout();
    update(viewport_);
}

} // namespace sqlpane::ui
