#include "ui/grid/result_grid.h"

#include "ui/grid/cell_layout.h"
#include "ui/palette.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>

namespace sqlpane::ui {
namespace {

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

ResultGrid::ResultGrid(QWidget* parent)
    : QWidget(parent), horizontal_(new QScrollBar(Qt::Horizontal, this)),
      vertical_(new QScrollBar(Qt::Vertical, this)) {
    setObjectName(QStringLiteral("table"));
    setAccessibleName(QStringLiteral("result"));
    setFocusPolicy(Qt::StrongFocus);
    auto repaint_view = [this] { update(viewport_); };
    connect(horizontal_, &QScrollBar::valueChanged, this, repaint_view);
    connect(vertical_, &QScrollBar::valueChanged, this, repaint_view);
    reset(db::Rows::from_texts({{""}}), 1, 1);
}

void ResultGrid::reset(db::Rows values, std::size_t rows, std::size_t columns) {
    auto next_values = std::make_shared<const db::Rows>(std::move(values));
    auto next_text = std::make_unique<CellText>(*next_values);
    GridGeometry next_geometry;
    next_geometry.rebuild(*next_values, *next_text, rows, columns, font());
    // Nothing below throws: the old result goes only once the new one is ready.
    layouts_.clear();
    text_ = std::move(next_text);
    values_ = std::move(next_values);
    geometry_ = std::move(next_geometry);
    selection_.reset();
    whole_columns_ = false;
    anchor_row_ = anchor_column_ = current_row_ = current_column_ = 0;
    horizontal_->setValue(0);
    vertical_->setValue(0);
    relayout();
    update();
}

QString ResultGrid::cell_text(std::size_t row, std::size_t column) const {
    return row < row_count() && column < column_count() ? text_->text(row, column) : QString();
}

bool ResultGrid::cell_is_null(std::size_t row, std::size_t column) const {
    return row < row_count() && column < column_count() && text_->is_null(row, column);
}

QSize ResultGrid::content_size() const {
    const std::int64_t h = geometry_.height() + 2 * margin;
    return {geometry_.width() + 2 * margin, static_cast<int>(std::min<std::int64_t>(h, INT_MAX))};
}

void ResultGrid::scroll_units(int horizontal, int vertical) {
    horizontal_->setValue(horizontal_->value() + horizontal * scroll_unit());
    vertical_->setValue(vertical_->value() + vertical * scroll_unit());
}

void ResultGrid::relayout() {
    const QSize content = content_size();
    const int bar_w = vertical_->sizeHint().width();
    const int bar_h = horizontal_->sizeHint().height();
    int view_w = width() - inset, view_h = height() - inset;
    bool need_v = content.height() > view_h;
    if (need_v)
        view_w -= bar_w;
    bool need_h = content.width() > view_w;
    if (need_h) {
        view_h -= bar_h;
        if (!need_v && content.height() > view_h) {
            need_v = true;
            view_w -= bar_w;
        }
    }
    viewport_ = QRect(inset, inset, std::max(0, view_w), std::max(0, view_h));

    vertical_->setVisible(need_v);
    vertical_->setGeometry(width() - bar_w, bar_space, bar_w,
                           std::max(0, height() - 2 * bar_space));
    vertical_->setRange(0, std::max(0, content.height() - viewport_.height()));
    vertical_->setPageStep(std::max(1, viewport_.height()));
    vertical_->setSingleStep(scroll_unit());

    horizontal_->setVisible(need_h);
    horizontal_->setGeometry(bar_space, height() - bar_h,
                             std::max(0, width() - bar_space - (need_v ? bar_w : 0)), bar_h);
    horizontal_->setRange(0, std::max(0, content.width() - viewport_.width()));
    horizontal_->setPageStep(std::max(1, viewport_.width()));
    horizontal_->setSingleStep(scroll_unit());
}

void ResultGrid::resizeEvent(QResizeEvent*) {
    relayout();
}

void ResultGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange && text_) {
        layouts_.clear();
        try {
            GridGeometry next;
            next.rebuild(*values_, *text_, geometry_.row_count(), geometry_.column_count(), font());
            geometry_ = std::move(next);
        } catch (const std::exception&) {
            // Out of memory: the old measures stay, a little off for the new font.
        }
        relayout();
    }
    QWidget::changeEvent(event);
}

void ResultGrid::paintEvent(QPaintEvent* event) {
    // Nothing may leave an event handler; a cell that cannot be laid out
    // (out of memory) is left unpainted rather than ending the program.
    try {
        paint_cells(event->rect());
    } catch (const std::exception&) {
        layouts_.clear();
    }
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
    const std::size_t first_row = geometry_.row_at(clip.top() - origin_y);
    const std::size_t first_column = geometry_.column_at(clip.left() - origin_x);
    QFont italic = font();
    italic.setItalic(true);
    CellPainter cells{painter, font(), italic};
    for (std::size_t r = first_row; r < rows; ++r) {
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

void ResultGrid::paint_cell(CellPainter& cells, std::size_t row, std::size_t column,
                            const QRect& rect) {
    QPainter& painter = cells.painter;
    const QColor& fill = row % 2 == 0 ? colours::row_even : colours::row_odd;
    const unsigned corners =
        rounded_corners(row, column, geometry_.row_count(), geometry_.column_count());
    // The row's colour, then a selection's accent over it, in the same shape.
    auto fill_cell = [&](const QColor& colour) {
        if (corners) {
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(cell_path(rect, corners, corner_radius), colour);
            painter.setRenderHint(QPainter::Antialiasing, false);
        } else {
            painter.fillRect(rect, colour);
        }
    };
    fill_cell(fill);
    if (selection_ && selection_->contains(row, column))
        fill_cell(colours::selection);
    const bool null = text_->is_null(row, column);
    const QTextLayout* text = cell_layout(row, column, null ? cells.italic_font : cells.font);
    if (!text)
        return;
    painter.setPen(null ? colours::null_text : colours::text);
    // Lines are centred within the wrap width: centre that on the cell, and
    // keep every line inside the cell.
    const qreal height = laid_out_height(*text);
    const QPointF at(rect.left() + rect.width() / 2.0 - GridGeometry::wrap_width / 2.0,
                     rect.top() + (rect.height() - height) / 2);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    text->draw(&painter, at);
    painter.restore();
}

const QTextLayout* ResultGrid::cell_layout(std::size_t row, std::size_t column, const QFont& font) {
    const quint64 key = static_cast<quint64>(row) * geometry_.column_count() + column;
    auto found = layouts_.constFind(key);
    if (found != layouts_.constEnd())
        return found->get();
    if (layouts_.size() >= max_cached_layouts)
        layouts_.clear();
    std::shared_ptr<QTextLayout> layout;
    const QString text = text_->shown_text(row, column);
    if (!text.isEmpty())
        layout = lay_out(text, font, GridGeometry::wrap_width);
    return layouts_.insert(key, std::move(layout))->get();
}

std::pair<int, std::int64_t> ResultGrid::content_origin() const {
    return {viewport_.left() + margin - horizontal_->value(),
            viewport_.top() + margin - std::int64_t(vertical_->value())};
}

std::pair<std::size_t, std::size_t> ResultGrid::cell_at(QPoint point) const {
    const auto [origin_x, origin_y] = content_origin();
    return {geometry_.row_at(point.y() - origin_y), geometry_.column_at(point.x() - origin_x)};
}

void ResultGrid::set_selection(std::optional<CellRange> range) {
    if (range == selection_)
        return;
    selection_ = range;
    update(viewport_);
}

void ResultGrid::select(std::size_t row, std::size_t column, bool extend) {
    if (row_count() == 0 || column_count() == 0)
        return;
    row = std::min(row, row_count() - 1);
    column = std::min(column, column_count() - 1);
    if (!extend) {
        anchor_row_ = row;
        anchor_column_ = column;
    }
    whole_columns_ = false;
    current_row_ = row;
    current_column_ = column;
    set_selection(CellRange{std::min(anchor_row_, row), std::min(anchor_column_, column),
                            std::max(anchor_row_, row), std::max(anchor_column_, column)});
}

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
}

void ResultGrid::select_all() {
    if (row_count() == 0 || column_count() == 0)
        return;
    anchor_row_ = anchor_column_ = 0;
    whole_columns_ = true;
    set_selection(CellRange{0, 0, row_count() - 1, column_count() - 1});
}

void ResultGrid::mousePressEvent(QMouseEvent* event) {
    if (!viewport_.contains(event->position().toPoint()))
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const auto [row, column] = cell_at(event->position().toPoint());
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier) && selection_;
    if (event->button() == Qt::RightButton) {
        if (!selection_ || !selection_->contains(row, column))
            select(row, column);
        return; // the menu follows as a context menu event
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (row == 0 && values_->has_header() && !extend)
        select_column(column);
    else if (extend && whole_columns_)
        select_column(column, true);
    else
        select(row, column, extend);
}

void ResultGrid::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !selection_)
        return;
    const auto [row, column] = cell_at(event->position().toPoint());
    if (whole_columns_)
        select_column(column, true);
    else
        select(row, column, true);
}

void ResultGrid::contextMenuEvent(QContextMenuEvent* event) {
    emit menu_requested(event->globalPos());
}

std::size_t ResultGrid::rows_per_page() const {
    return static_cast<std::size_t>(
        std::max(1, viewport_.height() / std::max(1, geometry_.line_height())));
}

void ResultGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        emit copy_requested();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        select_all();
        return;
    }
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
    select(row, column, shift && selection_);
    keep_current_in_view();
}

void ResultGrid::keep_current_in_view() {
    const std::int64_t top = margin + geometry_.row_top(current_row_);
    const std::int64_t bottom = top + geometry_.row_height(current_row_);
    const int left = margin + geometry_.column_left(current_column_);
    const int right = left + geometry_.column_width(current_column_);
    auto scroll = [](QScrollBar* bar, std::int64_t low, std::int64_t high, int page) {
        std::int64_t value = bar->value();
        if (high > value + page)
            value = high - page;
        if (low < value)
            value = low;
        bar->setValue(static_cast<int>(std::clamp<std::int64_t>(value, 0, bar->maximum())));
    };
    scroll(vertical_, top - margin * (current_row_ == 0), bottom, viewport_.height());
    scroll(horizontal_, left - margin * (current_column_ == 0), right, viewport_.width());
}

} // namespace sqlpane::ui
