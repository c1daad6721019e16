/*
 * Sorts and filters the rows of the result shown in a grid, doing the long work on a worker
 * thread. A request changes the keys or tests, then goes through up to three steps in turn: a
 * lookup of collations, a sort, and a filter that reads the rows in sorted order. Starting again
 * stops the job under way, and a generation count raised at each stop and launch lets late answers
 * be recognised and dropped. The wanted keys are held apart from the shown ones, so a stopped sort
 * can go back to what the grid displays. While rows still stream in, requests are recorded and run
 * once the rows are complete.
 */
#include "ui/grid/result_order.h"

#include "db/thread_priority.h"

#include <QLocale>
#include <QScrollBar>

namespace sqlpane::ui {
namespace {

QString number(std::size_t n) {
    return QLocale(QLocale::English).toString(qulonglong(n));
}

QString name_of(const db::Column& column) {
    return QString::fromUtf8(column.name.data(), qsizetype(column.name.size()));
}

} // namespace

ResultOrder::ResultOrder(ResultGrid* grid) : QObject(grid), grid_(grid) {
    ticks_.setInterval(tick_ms);
    connect(&ticks_, &QTimer::timeout, this, &ResultOrder::tick);
    connect(grid, &ResultGrid::values_replaced, this, &ResultOrder::reset);
    connect(grid, &ResultGrid::name_clicked, this, &ResultOrder::sort_by);
    // A sort or filter asked for while the rows arrived, done once they are in.
    connect(grid, &ResultGrid::rows_complete, this, [this] {
        // Does nothing when the grid still holds the rows it streamed, so keys and tests asked for
        // meanwhile survive. They are dropped if the grid has moved on to other values.
        follow_grid();
        if (!keys_.empty() || !tests_.empty())
            start(true);
    });
}

ResultOrder::~ResultOrder() {
    // The worker holds `this`, and destroying a std::thread that is still joinable ends the
    // program, so it is joined before the members go.
    stop_job();
}

const db::SpillPolicy& ResultOrder::spill() {
    if (!spill_)
        spill_ = db::SpillPolicy::from_environment();
    return *spill_;
}

// The join blocks the calling thread until the worker sees the stop. Raising the generation also
// covers a worker that had already posted its last step: that queued call finds another number and
// returns before it would join a thread that is no longer joinable.
void ResultOrder::stop_job() {
    if (progress_)
        progress_->stop = true;
    if (worker_.joinable())
        worker_.join(); // it looks at the stop every few thousand rows
    ++generation_;
    job_ = Job::none;
    progress_.reset();
    ticks_.stop();
}

void ResultOrder::reset() {
    stop_job();
    // Cleared first so that follow_grid cannot return early on an unchanged pointer: the keys,
    // tests and orders go even if the grid hands back the same rows.
    rows_.reset();
    follow_grid();
}

// Keys, tests and collations refer to columns by number, which means something for one result
// only, so they are all dropped together. Pointers are compared here, not the rows' contents.
void ResultOrder::follow_grid() {
    if (!grid_ || (rows_ && grid_->values() == rows_))
        return;
    stop_job();
    rows_ = grid_->values();
    collations_.clear();
    keys_.clear();
    shown_keys_.clear();
    texts_.clear();
    tests_.clear();
    sorted_.reset();
    filtered_.reset();
    unfiltered_scroll_.reset();
    emit changed();
}

std::size_t ResultOrder::total_rows() const {
    return rows_ ? rows_->data_row_count() : 0;
}

std::size_t ResultOrder::shown_rows() const {
    return filtered_ ? filtered_->size() : total_rows();
}

QString ResultOrder::rows_text(std::size_t n) const {
    return number(n) + (n == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
}

// Describes what is on screen, so it reads shown_keys_ and not the keys of a sort still running.
// With 1234 of 10000 rows passing and a descending sort on a column named total, it gives "1,234
// of 10,000 rows, sorted by total descending".
QString ResultOrder::summary() const {
    QString text = filtered_
                       ? number(shown_rows()) + QStringLiteral(" of ") + rows_text(total_rows())
                       : rows_text(total_rows());
    if (!shown_keys_.empty() && rows_) {
        QStringList keys;
        for (const Key& key : shown_keys_)
            keys << name_of(rows_->columns()[key.column]) +
                        (key.descending ? QStringLiteral(" descending") : QString());
        text += QStringLiteral(", sorted by ") + keys.join(QStringLiteral(", "));
    }
    // Where the order shown is not exactly the server's, and why.
    std::vector<std::size_t> used;
    for (const Key& key : shown_keys_)
        used.push_back(key.column);
    if (filtered_)
        for (const FieldTest& test : tests_)
            if (needs_collation(test))
                used.push_back(test.column);
    QStringList notes;
    // A column can be both key and test, and several columns can share one note; each distinct
    // note is added once.
    for (const std::size_t c : used)
        if (const auto found = collations_.find(c); found != collations_.end() &&
                                                    !found->second.note.isEmpty() &&
                                                    !notes.contains(found->second.note))
            notes << found->second.note;
    if (!notes.isEmpty())
        text += QStringLiteral(" \u00b7 ") + notes.join(QStringLiteral(" \u00b7 "));
    return text;
}

void ResultOrder::sort_by(std::size_t column, bool add) {
    if (!grid_ || !grid_->has_names())
        return;
    follow_grid();
    if (column >= rows_->column_count())
        return;
    auto at =
        std::find_if(keys_.begin(), keys_.end(), [&](const Key& k) { return k.column == column; });
    // A plain click replaces the keys unless this column is already the sole key. From no keys,
    // three clicks on column 2 give {2, ascending}, {2, descending}, then none. With keys on 2 and
    // 5, a plain click on 5 leaves just {5, ascending}, while an added click turns 5 descending
    // and keeps 2.
    if (!add && !(keys_.size() == 1 && at != keys_.end())) {
        keys_ = {{column, false}};
    } else if (at == keys_.end()) {
        keys_.push_back({column, false});
    } else if (!at->descending) {
        at->descending = true;
    } else {
        keys_.erase(at); // the third click: as fetched (or without this key)
    }
    if (grid_->streaming()) { // sorted once the rows are in
        emit changed();
        return;
    }
    start(true);
}

QString ResultOrder::set_filters(const QStringList& texts) {
    if (!grid_ || !grid_->has_names())
        return {};
    follow_grid();
    // Tests gather in a local list, so an unreadable field returns its message with the current
    // texts and tests untouched.
    std::vector<FieldTest> tests;
    for (qsizetype c = 0; c < texts.size() && std::size_t(c) < rows_->column_count(); ++c) {
        ParsedField field = parse_field(rows_->columns()[std::size_t(c)], std::size_t(c), texts[c]);
        if (!field.error.isEmpty())
            return field.error;
        if (field.test)
            tests.push_back(std::move(*field.test));
    }
    texts_ = texts;
    // No test before and none now: nothing shown would change, so a running sort is not stopped
    // for it.
    if (tests.empty() && tests_.empty())
        return {};
    tests_ = std::move(tests);
    if (grid_->streaming())
        return {}; // filtered once the rows are in
    start(false);
    return {};
}

// Without a resort, the finished order in sorted_ is kept and just the filter runs again over it.
// Whichever way it goes, the sort or filter begins after the collations it needs are known.
void ResultOrder::start(bool resort) {
    stop_job();
    resort = resort || keys_ != shown_keys_; // a sort that was under way starts again
    // Text compared or sorted the way the server orders it: the column's
    // collation and its weights, looked up once per column and result.
    auto text = [&](std::size_t c) {
        const db::Column& column = rows_->columns()[c];
        return (column.is_textual() && !column.is_binary()) || column.is_timestamp();
    };
    std::vector<std::size_t> wanted;
    auto want = [&](std::size_t c) {
        if (text(c) && !collations_.count(c) &&
            std::find(wanted.begin(), wanted.end(), c) == wanted.end())
            wanted.push_back(c);
    };
    for (const Key& key : keys_)
        if (resort)
            want(key.column);
    for (const FieldTest& test : tests_)
        if (needs_collation(test))
            want(test.column);
    // With no lookup set, orders() falls back to the collation given by each column's charset.
    if (wanted.empty() || !lookup_)
        return resort ? start_sort() : start_filter();
    job_ = Job::collations;
    // The answer may come after another start or stop; the number captured here tells whether it
    // is still wanted.
    const quint64 generation = ++generation_;
    ticks_.start();
    lookup_(
        rows_, wanted,
        [this, guard = QPointer<ResultOrder>(this), generation, resort, wanted](Collations found) {
            // The guard is tested first, since generation_ belongs to an object that may be gone
            // by now.
            if (!guard || generation != generation_)
                return;
            job_ = Job::none;
            ticks_.stop();
            // After both loops each wanted column has an entry, so a later start on the same
            // result does not look it up again.
            for (ColumnCollation& c : found)
                if (c.column < rows_->column_count())
                    collations_[c.column] = std::move(c);
            // A column the lookup said nothing of orders as its metadata says.
            for (const std::size_t c : wanted)
                if (!collations_.count(c))
                    collations_[c] = {
                        c, db::Collation::of({}, rows_->columns()[c].charset), {}, {}};
            resort ? start_sort() : start_filter();
        });
}

std::vector<db::ValueOrder> ResultOrder::orders(bool sorting) const {
    std::vector<db::ValueOrder> out;
    // Exactly one order is added per column, in column order, so callers can index the result by
    // column number.
    for (std::size_t c = 0; c < rows_->column_count(); ++c) {
        const db::Column& column = rows_->columns()[c];
        const auto found = collations_.find(c);
        if (sorting && found != collations_.end() && found->second.sort) {
            out.push_back(*found->second.sort);
            continue;
        }
        out.emplace_back(column, found != collations_.end()
                                     ? found->second.collation
                                     : db::Collation::of({}, column.charset));
    }
    return out;
}

void ResultOrder::launch(Job job, std::function<void(db::OrderProgress&)> work,
                         std::function<void()> done) {
    progress_ = std::make_shared<db::OrderProgress>();
    job_ = job;
    const quint64 generation = ++generation_;
    // worker_ must not be joinable here, as assigning over a running thread ends the program.
    // start() ensures it through stop_job(), and a sort that leads on to a filter through the join
    // below.
    worker_ = std::thread([this, generation, work = std::move(work), done = std::move(done),
                           progress = progress_]() mutable {
        db::lower_thread_priority(); // the window first
        work(*progress);
        QMetaObject::invokeMethod(
            this,
            [this, generation, done = std::move(done)] {
                if (generation != generation_)
                    return; // stopped, or another job took its place
                // Posting this call is the thread's last act, so the join hardly waits.
                worker_.join();
                job_ = Job::none;
                progress_.reset();
                ticks_.stop();
                // Comes last because it may launch the next job, as a sort does with the filter;
                // clearing the job's state afterwards would wipe out the new one's.
                done();
            },
            Qt::QueuedConnection);
    });
    ticks_.start();
}

void ResultOrder::start_sort() {
    if (keys_.empty()) {
        sorted_.reset();
        shown_keys_.clear();
        show_marks();
        return start_filter();
    }
    std::vector<db::SortKey> keys;
    const std::vector<db::ValueOrder> order = orders(true);
    for (const Key& key : keys_)
        keys.push_back({key.column, key.descending, order[key.column]});
    // Shared by the worker, which writes them, and the final step, which reads them after the
    // join, so no lock is needed.
    auto result = std::make_shared<std::shared_ptr<db::RowOrder>>();
    auto error = std::make_shared<QString>();
    if (grid_)
        grid_->set_note(QStringLiteral("sorting\u2026 \u00b7 Esc stops"));
    launch(
        Job::sorting,
        [rows = rows_, keys = std::move(keys), spill = spill(), result,
         error](db::OrderProgress& progress) {
            // An exception leaving a thread's function would end the program, so its message is
            // carried back as text.
            try {
                *result = db::sort_rows(*rows, keys, spill, progress);
            } catch (const std::exception& e) {
                *error = QString::fromLocal8Bit(e.what());
            }
        },
        [this, result, error] {
            if (!*result) { // stopped or failed: the view stays as it was
                keys_ = shown_keys_;
                if (grid_)
                    grid_->set_note({});
                emit changed();
                if (!error->isEmpty())
                    emit failed(QStringLiteral("the rows could not be sorted: ") + *error);
                return;
            }
            sorted_ = std::move(*result);
            shown_keys_ = keys_;
            show_marks();
            start_filter();
        });
}

void ResultOrder::start_filter() {
    if (!grid_)
        return;
    if (tests_.empty()) {
        filtered_.reset();
        grid_->set_order(sorted_);
        grid_->set_note({});
        if (unfiltered_scroll_) { // the view where it was before the filter
            grid_->horizontal_bar()->setValue(unfiltered_scroll_->first);
            grid_->vertical_bar()->setValue(unfiltered_scroll_->second);
            unfiltered_scroll_.reset();
        }
        emit changed();
        return;
    }
    std::shared_ptr<db::RowOrder> out;
    try {
        // Sized for the case where every row passes.
        out = std::make_shared<db::RowOrder>(sorted_ ? sorted_->size() : total_rows(), spill());
    } catch (const std::exception& e) {
        emit failed(QStringLiteral("the rows could not be filtered: ") +
                    QString::fromLocal8Bit(e.what()));
        return;
    }
    // Recorded only on going from unfiltered to filtered, so changing the filter several times
    // still leads back to the place before the first one.
    if (!filtered_)
        unfiltered_scroll_ = {grid_->horizontal_bar()->value(), grid_->vertical_bar()->value()};
    filtered_ = out;
    // The grid and the worker share this one order: it starts empty on screen, and tick() has the
    // grid take in what the worker has added.
    grid_->set_order(out);
    grid_->vertical_bar()->setValue(0);
    auto finished = std::make_shared<bool>(false);
    launch(
        Job::filtering,
        [rows = rows_, from = sorted_, tests = tests_, orders = orders(), out,
         finished](db::OrderProgress& progress) {
            const RowTest test(*rows, tests, orders);
            *finished = db::filter_rows(
                *rows, from.get(), [&](std::size_t row) { return test(row); }, *out, progress);
        },
        [this] { filter_finished(false); });
    emit changed();
}

void ResultOrder::filter_finished(bool stopped) {
    if (!grid_)
        return;
    // Takes in rows found since the last tick, which would otherwise not appear.
    grid_->grow_order();
    grid_->set_note(stopped
                        ? QStringLiteral("filter stopped: only the rows looked at so far are shown")
                        : QString());
    emit changed();
}

void ResultOrder::stop() {
    if (job_ == Job::filtering) {
        // The worker is joined first, so the order no longer grows when filter_finished() shows
        // its final rows.
        stop_job();
        filter_finished(true);
        return;
    }
    if (job_ == Job::none)
        return;
    stop_job();
    // The job's own last step is dropped once the generation has moved on, so the keys are put
    // back here.
    keys_ = shown_keys_;
    if (grid_)
        grid_->set_note({});
    emit changed();
}

void ResultOrder::tick() {
    if (!grid_)
        return;
    // There is no progress object during a collation lookup, so the note then reads 0%.
    const int percent = progress_ ? progress_->percent.load() : 0;
    if (job_ == Job::filtering) {
        grid_->grow_order();
        grid_->set_note(QStringLiteral("filtering\u2026 %1% \u00b7 Esc stops").arg(percent));
        emit changed();
    } else if (job_ != Job::none) {
        grid_->set_note(QStringLiteral("sorting\u2026 %1% \u00b7 Esc stops").arg(percent));
    }
}

void ResultOrder::show_marks() {
    if (!grid_)
        return;
    std::vector<ResultGrid::SortMark> marks;
    for (const Key& key : shown_keys_)
        marks.push_back({key.column, key.descending});
    grid_->set_sort_marks(marks);
}

} // namespace sqlpane::ui
