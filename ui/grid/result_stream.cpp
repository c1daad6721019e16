// The grid while a result arrives: rows shown from the first data row on,
// sized in slices by a timer, then once more exactly when the fetch ends.
#include "ui/grid/result_grid.h"

#include <QLocale>

namespace sqlpane::ui {

void ResultGrid::stream(std::shared_ptr<const db::Rows> values, bool at_once) {
    // What is shown stays, and goes on being sized if it still is, until
    // the new rows take its place.
    pending_ = std::move(values);
    grow_timer_->start();
    if (at_once)
        grow(); // rows may be in already
}

void ResultGrid::set_in_view(bool in_view) {
    in_view_ = in_view;
    if (in_view && pending_) {
        grow_timer_->start();
        grow();
    }
}

void ResultGrid::grow() {
    if (pending_ && !in_view_) {
        if (!streaming_)
            grow_timer_->stop();
        return;
    }
    if (pending_) {
        if (pending_->data_row_count() == 0)
            return; // the old result stays until there is something to show
        auto values = std::move(pending_);
        const std::size_t columns = values->column_count();
        show_values(std::move(values), 0, columns, true);
        emit rows_arriving();
    }
    if (!values_ || !streaming_) {
        if (!pending_)
            grow_timer_->stop();
        return;
    }
    const std::size_t before = geometry_.row_count();
    const int width_before = geometry_.width();
    const bool caught_up =
        geometry_.grow(*values_, *text_, values_->row_count(), QDeadlineTimer(grow_budget_ms));
    if (caught_up && !arriving_) { // interrupted, and every row that came is in
        streaming_ = false;
        if (!pending_)
            grow_timer_->stop();
        emit rows_complete();
    }
    if (geometry_.row_count() == before && geometry_.width() == width_before)
        return;
    relayout();
    // Only what is in view is painted: new rows below it cost nothing.
    const std::int64_t view_bottom = vertical_->value() + viewport_.height();
    if (geometry_.row_top(before) <= view_bottom || geometry_.width() != width_before)
        update(viewport_);
}

bool ResultGrid::complete(const std::shared_ptr<const db::Rows>& values) {
    if (pending_ == values) { // no data row arrived: shown as any result is
        pending_.reset();
        return false;
    }
    if (!streaming_ || !arriving_ || values_ != values)
        return false;
    streaming_ = arriving_ = false;
    grow_timer_->stop();
    GridGeometry next;
    next.rebuild(*values_, *text_, values_->row_count(), values_->column_count(), font());
    const int x = horizontal_->value(), y = vertical_->value();
    geometry_ = std::move(next);
    added_shown_ = 0;
    set_note({});
    relayout();
    horizontal_->setValue(x);
    vertical_->setValue(y);
    update();
    emit rows_complete();
    return true;
}

bool ResultGrid::interrupt() {
    if (pending_) { // nothing of the run shown: the old result stays as it was
        pending_.reset();
        if (!streaming_)
            grow_timer_->stop();
        return false;
    }
    if (!streaming_ || !arriving_)
        return false;
    arriving_ = false; // the timer sizes what is left, then stops
    grow();
    const QLocale english(QLocale::English);
    const std::size_t n = values_->data_row_count();
    set_note(QStringLiteral("stopped after ") + english.toString(qulonglong(n)) +
             (n == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")));
    return true;
}

void ResultGrid::set_note(const QString& text) {
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        note_->raise();
}

QString ResultGrid::note() const {
    return note_->text();
}

} // namespace sqlpane::ui
