/*
 * Sets up the result table, replaces the values it shows, and works out where its content, scroll
 * bars and cells lie. Each new result goes through show_values(), which builds the text and
 * geometry aside and then swaps them in together with cleared selection, order and marks.
 * relayout() derives the viewport and scroll ranges from the geometry, so it must follow any
 * change of geometry, size or font. Cell positions are then computed from the viewport, the margin
 * and the scroll values.
 */
#include "ui/grid/result_grid.h"

#include "ui/grid/grid_accessible.h"

#include <QAccessible>
#include <QEvent>

#include <algorithm>
#include <climits>

namespace sqlpane::ui {

ResultGrid::ResultGrid(QWidget* parent)
    : QWidget(parent), grow_timer_(new QTimer(this)), note_(new QLabel(this)),
      horizontal_(new QScrollBar(Qt::Horizontal, this)),
      vertical_(new QScrollBar(Qt::Vertical, this)) {
    grow_timer_->setInterval(grow_ms);
    connect(grow_timer_, &QTimer::timeout, this, &ResultGrid::grow);
    note_->setObjectName(QStringLiteral("note"));
    note_->setAlignment(Qt::AlignCenter);
    note_->setAutoFillBackground(true);
    note_->hide();
    GridAccessible::install(); // before anything asks how the grid reads
    setObjectName(QStringLiteral("table"));
    setAccessibleName(QStringLiteral("result"));
    setFocusPolicy(Qt::StrongFocus);
    auto repaint_view = [this] { update(viewport_); };
    connect(horizontal_, &QScrollBar::valueChanged, this, repaint_view);
    connect(vertical_, &QScrollBar::valueChanged, this, repaint_view);
    // Starts with one blank cell, so `values_` and `text_` are set from here on. It comes last
    // because show_values() uses the timer, the note and the scroll bars.
    reset(db::Rows::from_texts({{""}}), 1, 1);
}

void ResultGrid::set_highlight(const QString& needle) {
    if (needle == highlight_needle_)
        return;
    // The needle outlives the result: show_values() builds a new match from it for the next
    // values.
    highlight_needle_ = needle;
    highlight_.reset();
    if (!needle.isEmpty() && values_)
        highlight_ = std::make_unique<CellMatch>(*values_, needle);
    update(viewport_);
}

void ResultGrid::reset(db::Rows values, std::size_t rows, std::size_t columns) {
    show_values(std::make_shared<const db::Rows>(std::move(values)), rows, columns, false);
}

void ResultGrid::show_values(std::shared_ptr<const db::Rows> values, std::size_t rows,
                             std::size_t columns, bool streaming) {
    // Text and geometry are built in locals, reading the rows through `values`; if either throws,
    // the grid still shows the old result unchanged.
    auto next_text = std::make_unique<CellText>(*values);
    GridGeometry next_geometry;
    if (streaming)
        next_geometry.begin_stream(*values, *next_text, columns, font());
    else
        next_geometry.rebuild(*values, *next_text, rows, columns, font());
    // Nothing below throws: the old result goes only once the new one is ready.
    pending_.reset();
    streaming_ = arriving_ = streaming;
    if (!streaming)
        grow_timer_->stop();
    set_note({});
    layouts_.clear();
    // The old text refers to the old rows, so it is replaced before `values_` lets them go.
    text_ = std::move(next_text);
    highlight_.reset(); // it reads the old values
    values_ = std::move(values);
    order_.reset();
    whole_ = {};
    marks_.clear();
    pressed_name_.reset();
    if (!highlight_needle_.isEmpty())
        highlight_ = std::make_unique<CellMatch>(*values_, highlight_needle_);
    geometry_ = std::move(next_geometry);
    // The new geometry has no rows added by edits yet; a stale count would make source_row() map
    // the last rows wrongly.
    added_shown_ = 0;
    selection_.reset();
    whole_columns_ = false;
    anchor_row_ = anchor_column_ = current_row_ = current_column_ = 0;
    horizontal_->setValue(0);
    vertical_->setValue(0);
    relayout();
    update();
    cells_replaced();
    // Sent last, so that receivers find the new values, geometry and scroll range in place.
    emit values_replaced();
}

void ResultGrid::cells_replaced() {
    // The cells a screen reader asked about belong to the old rows.
    if (auto* table = dynamic_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(this)))
        table->forget_cells();
    // Announced after the old cells are forgotten, since a screen reader may ask for cells again
    // while it handles the event.
    QAccessibleTableModelChangeEvent changed(this, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&changed);
}

QString ResultGrid::cell_text(std::size_t row, std::size_t column) const {
    // The bounds are those of the grid's rows, while the text is read by source row: when the
    // order's first entry is data row 4, grid row 1 reads source row 5.
    return row < row_count() && column < column_count() ? text_->text(source_row(row), column)
                                                        : QString();
}

QString ResultGrid::decoded_value(std::string_view bytes, std::size_t column) const {
    return column < column_count() ? text_->decoded_value(bytes, column) : QString();
}

bool ResultGrid::cell_is_null(std::size_t row, std::size_t column) const {
    return row < row_count() && column < column_count() && text_->is_null(source_row(row), column);
}

QSize ResultGrid::content_size() const {
    // Many rows can be taller than an int holds, so the sum is made in 64 bits and capped for
    // QSize and the scroll bar.
    const std::int64_t h = geometry_.height() + 2 * margin;
    return {geometry_.width() + 2 * margin, static_cast<int>(std::min<std::int64_t>(h, INT_MAX))};
}

void ResultGrid::scroll_units(int horizontal, int vertical) {
    // QScrollBar clamps the value to its range, so scrolling past an end stops there.
    horizontal_->setValue(horizontal_->value() + horizontal * scroll_unit());
    vertical_->setValue(vertical_->value() + vertical * scroll_unit());
}

void ResultGrid::relayout() {
    const QSize content = content_size();
    const int bar_w = vertical_->sizeHint().width();
    const int bar_h = horizontal_->sizeHint().height();
    int view_w = width() - inset, view_h = height() - inset;
    // Each bar takes room from the other direction. With a view of 400 by 200 and bars of 15,
    // content of 390 by 210 needs the vertical bar, which leaves a width of 385 and so calls for
    // the horizontal one too.
    bool need_v = content.height() > view_h;
    if (need_v)
        view_w -= bar_w;
    bool need_h = content.width() > view_w;
    if (need_h) {
        view_h -= bar_h;
        // The reverse case: content of 410 by 190 fits in height until the horizontal bar cuts the
        // view to 185. No third check is needed, as both bars show by then.
        if (!need_v && content.height() > view_h) {
            need_v = true;
            view_w -= bar_w;
        }
    }
    viewport_ = QRect(inset, inset, std::max(0, view_w), std::max(0, view_h));
    const int note_h = note_->sizeHint().height() + 6;
    // QRect::bottom() is the last row of pixels inside, hence the 1: the note ends exactly where
    // the viewport does.
    note_->setGeometry(viewport_.left(), viewport_.bottom() + 1 - note_h, viewport_.width(),
                       note_h);

    vertical_->setVisible(need_v);
    vertical_->setGeometry(width() - bar_w, bar_space, bar_w,
                           std::max(0, height() - 2 * bar_space));
    // Content 1000 high in a view of 200 scrolls from 0 to 800. When the range shrinks, setRange()
    // pulls the value back into it.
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
    // `text_` is null until the constructor's reset(), and there is nothing to measure before
    // that.
    if (event->type() == QEvent::FontChange && text_) {
        layouts_.clear();
        try {
            GridGeometry next;
            if (streaming_) { // sized again from the first row as the timer goes on
                next.begin_stream(*values_, *text_, geometry_.column_count(), font());
                grow_timer_->start();
            } else {
                next.rebuild(*values_, *text_, values_->row_count(), geometry_.column_count(),
                             font());
            }
            // `whole_` keeps the measures of every row as fetched, and the rows shown are picked
            // from it; both must carry the new font, or dropping the order would bring the old
            // sizes back.
            if (order_) {
                whole_ = std::move(next);
                next = whole_.ordered(*order_);
            }
            geometry_ = std::move(next);
            // The rebuilt geometry lacks the rows added by edits: the count restarts at 0 and
            // sync_added() puts them back.
            added_shown_ = 0;
            sync_added();
            // A copy is passed so that the argument does not alias `marks_` while the call works
            // on it.
            set_sort_marks(std::vector<SortMark>(marks_)); // the names' widths, again
        } catch (const std::exception&) {
            // Out of memory: the old measures stay, a little off for the new font.
        }
        relayout();
    }
    QWidget::changeEvent(event);
}

// The rectangle is in widget coordinates and may lie outside the viewport; a cell that does not
// exist gives an empty one.
QRect ResultGrid::cell_rect(std::size_t row, std::size_t column) const {
    if (row >= row_count() || column >= column_count())
        return {};
    const auto [x, y] = content_origin();
    const std::int64_t top = y + geometry_.row_top(row);
    // A row top of 3,000,000,000 becomes 1,073,741,823. Halving the limits leaves room to add the
    // row's height without overflowing an int.
    const auto clamped = static_cast<int>(std::clamp<std::int64_t>(top, INT_MIN / 2, INT_MAX / 2));
    return {x + geometry_.column_left(column), clamped, geometry_.column_width(column),
            geometry_.row_height(row)};
}

// With the viewport's top at 7, a margin of 20 and 100 pixels scrolled, y is -73. It is 64 bits
// wide because row tops are added to it.
std::pair<int, std::int64_t> ResultGrid::content_origin() const {
    return {viewport_.left() + margin - horizontal_->value(),
            viewport_.top() + margin - std::int64_t(vertical_->value())};
}

} // namespace sqlpane::ui
