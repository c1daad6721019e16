/*
 * Searches the grid's cells and counts the matches, as two separate jobs over the same rows and
 * order. The search runs on the window's thread: text_changed() or next() sets the starting place,
 * step() tests cells and resumes from the slices_ timer, and found() moves the grid to the match.
 * The count runs on counter_ and posts its totals back to the window's thread. generation_ ties a
 * posted total to the count that produced it, and stop_count() has to come before a new thread is
 * put in counter_.
 */
#include "ui/grid/result_find.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>

namespace sqlpane::ui {
namespace {

// The locale is fixed to English, so 3456 reads "3,456" whatever the system's own settings are.
QString number(std::uint64_t n) {
    return QLocale(QLocale::English).toString(qulonglong(n));
}

} // namespace

ResultFind::ResultFind(QWidget* parent)
    : QWidget(parent), field_(new QLineEdit(this)), count_(new QLabel(this)) {
    setObjectName(QStringLiteral("result_find"));
    field_->setObjectName(QStringLiteral("find_in_result"));
    field_->setAccessibleName(QStringLiteral("find in result"));
    field_->setPlaceholderText(QStringLiteral("find in result"));
    field_->setToolTip(QStringLiteral(
        "Enter or F3: next match; Shift+Enter or Shift+F3: the one before; Esc: close"));
    field_->setFixedWidth(260);
    field_->installEventFilter(this);
    count_->setObjectName(QStringLiteral("find_count"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(field_);
    layout->addSpacing(10);
    layout->addWidget(count_);
    layout->addStretch(1);
    // With an interval of 0 the timer fires on each turn of the event loop until it is stopped, so
    // every way a search ends has to stop it.
    slices_.setInterval(0);
    connect(&slices_, &QTimer::timeout, this, &ResultFind::step);
    connect(field_, &QLineEdit::textChanged, this, &ResultFind::text_changed);
    hide();
}

// Destroying a std::thread that is still joinable ends the program, so the count is stopped and
// joined before the members go.
ResultFind::~ResultFind() {
    stop_count();
}

// Only shows the field and marks the matches; no search starts here. The text left from last time
// is selected, so typing replaces it.
void ResultFind::open() {
    show();
    field_->setFocus();
    field_->selectAll();
    if (grid_)
        grid_->set_highlight(field_->text());
}

void ResultFind::close_find() {
    slices_.stop();
    searching_ = false;
    stop_count();
    if (grid_) {
        grid_->set_highlight({});
        grid_->setFocus();
    }
    hide();
}

// grid_ is a QPointer and turns null when its grid is destroyed, so the marks are cleared only on
// an old grid that is still alive.
void ResultFind::set_grid(ResultGrid* grid) {
    if (grid_ && grid_ != grid)
        grid_->set_highlight({});
    grid_ = grid;
    if (isVisible())
        text_changed();
}

// Returning true keeps these keys from the line edit itself; other keys pass on and edit the text
// as usual.
bool ResultFind::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_F3:
            next(shift);
            return true;
        case Qt::Key_Escape:
            close_find();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Row 0 of the grid holds the column names when it has them, and is then left out of both search
// and count.
std::size_t ResultFind::first_data_row() const {
    return grid_ && grid_->has_names() ? 1 : 0;
}

void ResultFind::text_changed() {
    // Each keystroke starts over: the count before it is dropped.
    stop_count();
    slices_.stop();
    searching_ = false;
    current_.reset();
    total_.reset();
    index_.reset();
    const QString needle = field_->text();
    if (!grid_) {
        count_->clear();
        return;
    }
    grid_->set_highlight(needle);
    // These two pointers are also how next() and view_changed() notice a new result or a new
    // order: they compare them with the grid's current ones.
    rows_ = grid_->values();
    order_ = grid_->order();
    match_ = rows_ && !needle.isEmpty() ? std::make_unique<CellMatch>(*rows_, needle) : nullptr;
    if (!match_) {
        count_->clear();
        return;
    }
    // Counts with no place yet, so the total can appear even while the first match is still being
    // looked for; found() then replaces this count with one that knows the place.
    start_count(std::nullopt);
    // The first match from the cell the user is on.
    at_ = from_ = {std::max(grid_->current_row(), first_data_row()), grid_->current_column()};
    backwards_ = wrapped_ = false;
    searching_ = true;
    step();
}

void ResultFind::next(bool backwards) {
    if (!isVisible()) {
        open();
        return;
    }
    if (!match_ || !grid_ || grid_->values() != rows_ || grid_->order() != order_) {
        text_changed();
        return;
    }
    const Place here{grid_->current_row(), grid_->current_column()};
    if (current_ != here) // moved away from the match: counted from where it is now
        index_.reset();
    backwards_ = backwards;
    wrapped_ = false;
    from_ = at_ = here;
    searching_ = true;
    slices_.stop();
    // One step past the cell the user is on, then on.
    const std::size_t columns = grid_->column_count(), rows = searched_rows();
    if (columns == 0 || rows <= first_data_row())
        return;
    // from_ stays on the current cell while at_ moves off it, so that cell is tested last, after
    // the wrap, and a lone match is found again.
    advance(at_, rows, columns);
    step();
}

// The 1 is for the names row: an order of 10 entries gives 11 rows. The smaller number wins, so
// source() is not asked for an entry past the end of the order.
std::size_t ResultFind::searched_rows() const {
    return std::min(grid_->row_count(), order_ ? order_->size() + 1 : rows_->row_count());
}

void ResultFind::view_changed() {
    if (!isVisible() || !grid_ || field_->text().isEmpty())
        return;
    if (grid_->values() != rows_ || grid_->order() != order_)
        text_changed();
    else if (order_ && order_->size() != counted_ && !searching_)
        start_count(current_);
}

// Sets wrapped_ when it passes an end. With 3 rows, 2 columns and a names row, going forwards from
// (2,1) gives (1,0), and going backwards from (1,0) gives (2,1).
void ResultFind::advance(Place& p, std::size_t rows, std::size_t columns) {
    const std::size_t top = first_data_row();
    if (!backwards_) {
        if (++p.column >= columns) {
            p.column = 0;
            if (++p.row >= rows) {
                p.row = top;
                wrapped_ = true;
            }
        }
    } else if (p.column-- == 0) {
        // The decrement in the test took the unsigned column below 0, so it is set anew here; the
        // row is handled the same way when it was at or above the first data row.
        p.column = columns - 1;
        if (p.row-- <= top) {
            p.row = rows - 1;
            wrapped_ = true;
        }
    }
}

void ResultFind::step() {
    if (!searching_ || !grid_ || !match_) {
        slices_.stop();
        return;
    }
    // Read again in each slice, because the grid can change between two turns of the event loop.
    const std::size_t columns = grid_->column_count(), rows = searched_rows();
    if (columns == 0 || rows <= first_data_row()) {
        searching_ = false;
        slices_.stop();
        show_count();
        return;
    }
    const QDeadlineTimer deadline(slice_ms);
    for (int checked = 0;; ++checked) {
        if (at_.row < rows && at_.column < columns && (*match_)(source(at_.row), at_.column)) {
            found(at_);
            return;
        }
        advance(at_, rows, columns);
        // Past the start again: nothing else matches.
        if (wrapped_ && at_ == from_) {
            if ((*match_)(source(at_.row), at_.column)) {
                found(at_);
                return;
            }
            searching_ = false;
            slices_.stop();
            current_.reset();
            show_count();
            return;
        }
        // The clock is read once every 256 cells, so that reading it costs little beside the
        // matching.
        if ((checked & 255) == 255 && deadline.hasExpired()) {
            slices_.start(); // the rest in the next turn of the event loop
            return;
        }
    }
}

void ResultFind::found(Place at) {
    searching_ = false;
    slices_.stop();
    // The number can be worked out only when the last match had one and the search began from it;
    // next() drops index_ when the user has moved elsewhere.
    const bool stepped = current_.has_value() && index_ && total_ && *total_ > 0;
    // With 5 matches, going forwards from 5 gives 1 and going backwards from 1 gives 5.
    if (stepped) // one match on from the last: its number follows
        index_ = backwards_ ? (*index_ == 1 ? *total_ : *index_ - 1)
                            : (*index_ == *total_ ? 1 : *index_ + 1);
    current_ = at;
    grid_->go_to(at.row, at.column);
    if (!stepped)
        start_count(at); // the number of this one, with the total
    show_count();
}

// Counts all matches and, given a place, those before it in reading order. An earlier total stays
// on show until the new one arrives.
void ResultFind::start_count(std::optional<Place> current) {
    // Assigning to a std::thread that is still joinable ends the program, so the earlier one is
    // joined first.
    stop_count();
    if (!rows_ || field_->text().isEmpty())
        return;
    counting_ = true;
    const quint64 generation = ++generation_;
    stop_ = std::make_shared<std::atomic<bool>>(false);
    QPointer<ResultFind> self(this);
    const std::size_t columns = grid_ ? grid_->column_count() : 0;
    // The length is taken once, here, and the thread keeps to it even if the order grows
    // meanwhile; view_changed() sees the difference and counts again.
    counted_ = order_ ? order_->size() : 0;
    counter_ =
        std::thread([self, rows = rows_, order = order_, shown = counted_, needle = field_->text(),
                     stop = stop_, generation, current, columns, top = first_data_row()] {
            const std::size_t count = order ? shown + 1 : rows->row_count(),
                              width = std::min(columns, rows->column_count());
            // Two threads take the rows a block at a time, in order: a spilled
            // result is read as it was written, and both work to the end.
            struct Tally {
                std::uint64_t total = 0, before = 0;
                bool stopped = false;
            };
            constexpr std::size_t block = 8192;
            // Shared by both threads: each fetch_add hands out a different block, so no row is
            // counted twice.
            std::atomic<std::size_t> next{top};
            const auto tally = [&](Tally& t) {
                CellMatch match(*rows, needle);
                for (std::size_t from; (from = next.fetch_add(block)) < count;) {
                    // Looked at once per block, so a stopped thread still finishes the block it is
                    // on.
                    if (stop->load(std::memory_order_relaxed)) {
                        t.stopped = true;
                        return;
                    }
                    const std::size_t to = std::min(count, from + block);
                    for (std::size_t r = from; r < to; ++r) {
                        // Rows in the order they came are looked at a group at a time.
                        constexpr std::size_t group = 32;
                        // Groups start at multiples of 32 and must fit in the block. With a names
                        // row the first block is rows 1 to 8192: rows 1 to 31 are tested singly,
                        // then groups begin at 32.
                        if (!order && r % group == 0 && r + group <= to &&
                            !match.rows_may_match(r, r + group)) {
                            // The loop's own increment adds the last 1, which lands on the next
                            // group.
                            r += group - 1;
                            continue;
                        }
                        // An order entry counts data rows from 0, while row 0 of the values is the
                        // names row. If the order begins with 4, grid row 1 shows row 5 of the
                        // values.
                        const std::size_t source = order && r > 0 ? (*order)[r - 1] + 1 : r;
                        if (!match.row_may_match(source))
                            continue;
                        for (std::size_t c = 0; c < width; ++c) {
                            if (!match(source, c))
                                continue;
                            ++t.total;
                            if (current &&
                                (r < current->row || (r == current->row && c < current->column)))
                                ++t.before;
                        }
                    }
                }
            };
            Tally first, second;
            std::thread other([&] { tally(second); });
            tally(first);
            other.join();
            // A stopped count is only partial, so nothing is posted.
            if (first.stopped || second.stopped)
                return;
            const std::uint64_t total = first.total + second.total,
                                before = first.before + second.before;
            // Posted to the application object rather than to this widget, which may be gone by
            // then; self is checked when the call runs on the window's thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, generation, total, before, current] {
                    if (!self || self->generation_ != generation)
                        return;
                    self->counting_ = false;
                    self->total_ = total;
                    // With matches at (1,0), (1,3) and (4,2) and the last one current, 2 come
                    // before it and it is number 3.
                    if (current && self->current_ == current)
                        self->index_ = before + 1;
                    self->show_count();
                },
                Qt::QueuedConnection);
        });
    show_count();
}

void ResultFind::stop_count() {
    // A total already posted but not yet delivered carries the old generation and is dropped when
    // it arrives.
    ++generation_;
    if (stop_)
        stop_->store(true);
    if (counter_.joinable())
        counter_.join(); // it looks at the stop every thousand rows
    counting_ = false;
}

void ResultFind::show_count() {
    if (field_->text().isEmpty()) {
        count_->clear();
        return;
    }
    // No total yet: shows that work is going on, or nothing when neither a search nor a count is
    // running.
    if (!total_) {
        count_->setText(searching_ || counting_ ? QStringLiteral("counting\u2026") : QString());
        return;
    }
    if (*total_ == 0) {
        count_->setText(QStringLiteral("no matches"));
        return;
    }
    const QString matches = *total_ == 1 ? QStringLiteral(" match") : QStringLiteral(" matches");
    count_->setText(index_ ? number(*index_) + QStringLiteral(" of ") + number(*total_) + matches
                           : number(*total_) + matches);
}

} // namespace sqlpane::ui
