#include "ui/grid/result_edits.h"

#include "ui/grid/result_grid.h"

#include <QPointer>

namespace sqlpane::ui {

ResultEdits::ResultEdits(ResultGrid* grid) : QObject(grid), grid_(grid) {
    connect(grid, &ResultGrid::values_replaced, this, [this] {
        target_.reset();
        asked_.reset();
        emit changed();
    });
}

void ResultEdits::look_up() {
    const std::shared_ptr<const db::Rows> values = grid_->values();
    if (!lookup_ || !values || !values->has_header() || grid_->streaming() ||
        values->column_count() == 0)
        return;
    if (!asked_.owner_before(values) && !values.owner_before(asked_))
        return; // asked already
    asked_ = values;
    QPointer<ResultEdits> self(this);
    lookup_(values->columns(), [self, values](db::EditTarget target) {
        if (!self || self->grid_->values() != values)
            return; // another result is shown now
        self->target_ = std::move(target);
        emit self->changed();
    });
}

QString ResultEdits::line() const {
    return target_ ? QString::fromStdString(target_->read_only) : QString();
}

} // namespace sqlpane::ui
