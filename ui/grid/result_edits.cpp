#include "ui/grid/result_edits.h"

#include "ui/grid/result_grid.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>

#include <algorithm>

namespace sqlpane::ui {

namespace {

// Bytes from hex digits (spaces allowed); nullopt when they are not that.
std::optional<std::string> from_hex(const QString& text) {
    QByteArray digits = text.toLatin1();
    digits.replace(' ', "");
    if (digits.startsWith("0x") || digits.startsWith("0X"))
        digits.remove(0, 2);
    if (digits.size() % 2 != 0)
        return std::nullopt;
    for (const char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return QByteArray::fromHex(digits).toStdString();
}

// Enter (or Control+Enter in several lines) and Tab finish, Escape cancels.
class EditorKeys : public QObject {
  public:
    EditorKeys(ResultEdits* edits, bool lines) : QObject(edits), edits_(edits), lines_(lines) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (key->key() == Qt::Key_Escape) {
            edits_->cancel_editing();
            return true;
        }
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            edits_->finish_editing(key->key() == Qt::Key_Tab ? 1 : -1); // and on to the next cell
            return true;
        }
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
    connect(this, &ResultEdits::changed, grid, [grid, this] {
        grid->set_editable(keys_enabled_ && target_ && target_->editable());
        grid->overlay_changed();
    });
    connect(grid, &ResultGrid::edit_requested, this, &ResultEdits::open_editor);
    connect(grid, &ResultGrid::null_requested, this, [this](std::size_t row, std::size_t column) {
        if (const auto data = grid_->data_row(row))
            set_value(*data, column, std::nullopt);
    });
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
    connect(grid, &ResultGrid::values_replaced, this, [this] {
        cancel_editing();
        target_.reset();
        asked_.reset();
        steps_.assign(1, db::PendingEdits{});
        step_ = 0;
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
    if (!problem_.isEmpty())
        return problem_;
    if (!target_)
        return {};
    if (!target_->editable())
        return QString::fromStdString(target_->read_only);
    return summary();
}

std::size_t ResultEdits::data_rows() const {
    const auto values = grid_->values();
    return values ? values->data_row_count() : 0;
}

db::CellValue ResultEdits::read(std::size_t row, std::size_t column) const {
    if (const auto found = again_.find(row); found != again_.end())
        return found->second[column];
    if (row >= data_rows())
        return std::nullopt; // an added row: nothing was read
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
    if (row >= first_added())
        return set_added_value(row - first_added(), column, std::move(value));
    if (!values || column >= values->column_count() || deleted(row) || removed(row))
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
    // Added rows not yet applied simply go, the last first.
    std::vector<std::size_t> added;
    for (const std::size_t row : rows)
        if (row >= first_added() && row - first_added() < next.added.size())
            added.push_back(row - first_added());
    std::sort(added.rbegin(), added.rend());
    for (const std::size_t a : added)
        next.added.erase(next.added.begin() + std::ptrdiff_t(a));
    for (const std::size_t row : rows)
        if (row < first_added() && !removed(row) &&
            std::find(next.deleted.begin(), next.deleted.end(), row) == next.deleted.end())
            next.deleted.push_back(row);
    // A deleted row's changes go: it is deleted as it was read.
    std::erase_if(next.changed, [&](const db::PendingEdits::Change& c) {
        return std::find(next.deleted.begin(), next.deleted.end(), c.row) != next.deleted.end();
    });
    if (next.deleted.size() != pending().deleted.size() || !added.empty())
        push(std::move(next));
}

std::size_t ResultEdits::add_row() {
    db::PendingEdits next = pending();
    next.added.emplace_back();
    push(std::move(next));
    return pending().added.size() - 1;
}

void ResultEdits::add_row_in_view() {
    if (!target_ || !target_->editable())
        return;
    add_row();
    grid_->go_to(grid_->row_count() - 1, 0);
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
    if (row >= first_added()) {
        const auto& added = pending().added;
        if (row - first_added() >= added.size())
            return nullptr;
        const auto& cells = added[row - first_added()].cells;
        const auto cell = cells.find(column);
        return cell == cells.end() ? nullptr : &cell->second;
    }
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

const db::CellValue* ResultEdits::applied_value(std::size_t row, std::size_t column) const {
    const auto found = again_.find(row);
    return found == again_.end() ? nullptr : &found->second[column];
}

bool ResultEdits::removed(std::size_t row) const {
    return std::binary_search(removed_.begin(), removed_.end(), row);
}

std::vector<db::EditStatement> ResultEdits::statements(const db::LiteralStyle& style) const {
    const auto values = grid_->values();
    if (!target_ || !target_->editable() || !values)
        return {};
    return db::edit_statements(*target_, *values, pending(), style, &again_);
}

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
    removed_.insert(removed_.end(), done.deleted.begin(), done.deleted.end());
    std::sort(removed_.begin(), removed_.end());
    for (const std::size_t row : done.deleted)
        again_.erase(row);
    // Added rows read back become rows like the others.
    for (const auto& row : inserted)
        if (row)
            again_[data_rows() + inserted_++] = *row;
    steps_.assign(1, db::PendingEdits{});
    step_ = 0;
    failed_.reset();
    emit changed();
}

void ResultEdits::mark_failed(std::optional<std::size_t> row) {
    failed_ = row;
    emit changed();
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

void ResultEdits::set_keys_enabled(bool enabled) {
    keys_enabled_ = enabled;
    grid_->set_editable(keys_enabled_ && target_ && target_->editable());
}

void ResultEdits::open_editor(std::size_t row, std::size_t column, const QString& typed) {
    const std::optional<std::size_t> data = grid_->data_row(row);
    if (!keys_enabled_ || !target_ || !target_->editable() || !data || deleted(*data) ||
        removed(*data))
        return;
    cancel_editing();
    editing_row_ = *data;
    editing_grid_row_ = row;
    editing_column_ = column;
    problem_.clear();
    QString text = typed;
    if (typed.isEmpty()) {
        const db::CellValue* changed = pending_value(*data, column);
        const db::CellValue value = changed ? *changed : read(*data, column);
        if (value)
            text = grid_->values()->columns()[column].is_binary()
                       ? QString::fromLatin1(QByteArray::fromStdString(*value).toHex())
                       : grid_->decoded_value(*value, column);
    }
    const bool lines = text.contains(QLatin1Char('\n'));
    QRect at = grid_->cell_rect(row, column);
    if (lines) {
        auto* box = new QPlainTextEdit(grid_);
        box->setPlainText(text);
        at.setHeight(std::max(at.height(), 6 * grid_->fontMetrics().height()));
        editor_ = box;
    } else {
        auto* line = new QLineEdit(grid_);
        line->setText(text);
        editor_ = line;
    }
    editor_->setObjectName(QStringLiteral("cell_editor"));
    editor_->setAccessibleName(QStringLiteral("edit cell"));
    editor_->installEventFilter(new EditorKeys(this, lines));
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
        value = encode_ ? encode_(text) : std::optional<std::string>(text.toStdString());
        if (!value) {
            problem_ = QStringLiteral("the connection's character set cannot hold that text");
            emit changed();
            return false;
        }
    }
    problem_.clear();
    QWidget* editor = std::exchange(editor_, nullptr);
    editor->deleteLater();
    grid_->setFocus();
    set_value(editing_row_, editing_column_, std::move(value));
    emit changed();
    const std::size_t next = editing_column_ + std::size_t(move);
    if (move != 0 && next < grid_->column_count())
        grid_->go_to(editing_grid_row_, next);
    return true;
}

void ResultEdits::cancel_editing() {
    problem_.clear();
    if (QWidget* editor = std::exchange(editor_, nullptr)) {
        editor->deleteLater();
        grid_->setFocus();
        emit changed();
    }
}

} // namespace sqlpane::ui
