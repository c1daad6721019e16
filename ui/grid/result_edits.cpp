#include "ui/grid/result_edits.h"

#include "ui/grid/result_grid.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace sqlpane::ui {

ResultEdits::ResultEdits(ResultGrid* grid) : QObject(grid), grid_(grid) {
    connect(grid, &ResultGrid::values_replaced, this, [this] {
        target_.reset();
        asked_.reset();
        steps_.assign(1, db::PendingEdits{});
        step_ = 0;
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

db::CellValue ResultEdits::read(std::size_t row, std::size_t column) const {
    const auto values = grid_->values();
    const std::size_t at = row + (values->has_header() ? 1 : 0);
    if (values->is_null(at, column))
        return std::nullopt;
    return std::string(values->cell(at, column));
}

void ResultEdits::push(db::PendingEdits next) {
    steps_.resize(step_ + 1); // what was undone is gone
    steps_.push_back(std::move(next));
    ++step_;
    emit changed();
}

bool ResultEdits::set_value(std::size_t row, std::size_t column, db::CellValue value) {
    const auto values = grid_->values();
    if (!values || column >= values->column_count() || row >= values->data_row_count() ||
        deleted(row))
        return false;
    db::PendingEdits next = pending();
    auto change = std::find_if(next.changed.begin(), next.changed.end(),
                               [&](const db::PendingEdits::Change& c) { return c.row == row; });
    const bool as_read = value == read(row, column);
    if (change == next.changed.end()) {
        if (as_read)
            return false;
        next.changed.push_back({row, {{column, std::move(value)}}});
    } else {
        const auto cell = change->cells.find(column);
        if (cell != change->cells.end() && cell->second == value)
            return false;
        if (as_read) // back to what was read: no longer a change
            change->cells.erase(column);
        else
            change->cells[column] = std::move(value);
        if (change->cells.empty())
            next.changed.erase(change);
    }
    push(std::move(next));
    return true;
}

void ResultEdits::remove_rows(const std::vector<std::size_t>& rows) {
    db::PendingEdits next = pending();
    const auto values = grid_->values();
    for (const std::size_t row : rows)
        if (values && row < values->data_row_count() &&
            std::find(next.deleted.begin(), next.deleted.end(), row) == next.deleted.end())
            next.deleted.push_back(row);
    // A deleted row's changes go: it is deleted as it was read.
    std::erase_if(next.changed, [&](const db::PendingEdits::Change& c) {
        return std::find(next.deleted.begin(), next.deleted.end(), c.row) != next.deleted.end();
    });
    if (next.deleted.size() != pending().deleted.size())
        push(std::move(next));
}

std::size_t ResultEdits::add_row() {
    db::PendingEdits next = pending();
    next.added.emplace_back();
    push(std::move(next));
    return pending().added.size() - 1;
}

bool ResultEdits::set_added_value(std::size_t added, std::size_t column, db::CellValue value) {
    const auto values = grid_->values();
    if (added >= pending().added.size() || !values || column >= values->column_count())
        return false;
    db::PendingEdits next = pending();
    next.added[added].cells[column] = std::move(value);
    push(std::move(next));
    return true;
}

void ResultEdits::undo() {
    if (!can_undo())
        return;
    --step_;
    emit changed();
}

void ResultEdits::redo() {
    if (!can_redo())
        return;
    ++step_;
    emit changed();
}

void ResultEdits::discard() {
    if (!has_pending())
        return;
    push(db::PendingEdits{}); // itself a step: undo brings the edits back
}

const db::CellValue* ResultEdits::pending_value(std::size_t row, std::size_t column) const {
    for (const db::PendingEdits::Change& c : pending().changed)
        if (c.row == row) {
            const auto cell = c.cells.find(column);
            return cell == c.cells.end() ? nullptr : &cell->second;
        }
    return nullptr;
}

bool ResultEdits::deleted(std::size_t row) const {
    const auto& d = pending().deleted;
    return std::find(d.begin(), d.end(), row) != d.end();
}

QString ResultEdits::summary() const {
    const db::PendingEdits& p = pending();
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

} // namespace sqlpane::ui
