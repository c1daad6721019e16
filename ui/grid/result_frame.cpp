/*
 * Holds the results of a run as a list of grids, each with its own ordering and edits, and keeps
 * the tab bar, the find and filter widgets and the edit buttons on the one at `current_`. After
 * begin_run(), stream() gives each arriving result a place, and finish() or interrupt() then sizes
 * what came and titles the tabs. A change of result goes through choose(), which moves the shared
 * widgets to the new grid. From the constructor on, `results_` holds at least one entry and
 * `current_` indexes one: table(), order() and edits() rely on that without checking.
 */
#include "ui/grid/result_frame.h"

#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace sqlpane::ui {
namespace {

// The first words of a statement, on one line: whole words where they fit.
QString first_words(const QString& statement) {
    // The longest text returned, ellipsis included: a space found at index 47 leaves 47 characters
    // and the ellipsis.
    constexpr qsizetype most = 48;
    const QString line = statement.simplified();
    if (line.size() <= most)
        return line;
    // A last space at 30 cuts the text there. One at 24 or before, or none (-1), would waste half
    // the room or more, so 47 characters are kept even if that splits a word.
    const qsizetype space = line.lastIndexOf(QLatin1Char(' '), most - 1);
    return line.left(space > most / 2 ? space : most - 1) + QChar(0x2026);
}

} // namespace

Result_frame::Result_frame(QWidget* parent)
    : QFrame(parent), tabs_(new QTabBar(this)), find_(new ResultFind(this)),
      filter_(new FilterRow(this)), filter_toggle_(new QToolButton(this)),
      edit_line_(new QLabel(this)), apply_(new QToolButton(this)), discard_(new QToolButton(this)),
      progress_(new QLabel(this)), pages_(new QStackedLayout) {
    setObjectName(QStringLiteral("result_frame"));
    setFixedSize(frame_width, frame_height);
    progress_->setObjectName(QStringLiteral("progress"));
    progress_->setAlignment(Qt::AlignCenter);
    QFont big = progress_->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    progress_->setFont(big);
    tabs_->setObjectName(QStringLiteral("result_tabs"));
    tabs_->setAccessibleName(QStringLiteral("results"));
    tabs_->setUsesScrollButtons(true); // tabs that do not fit scroll
    tabs_->setExpanding(false);
    tabs_->setElideMode(Qt::ElideNone);
    tabs_->setFocusPolicy(Qt::NoFocus);
    tabs_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(find_);
    layout->addWidget(tabs_);
    layout->addWidget(filter_);
    // `pages_` was made without a parent: adding it here hands it to the layout, and it takes the
    // height the other rows leave.
    layout->addLayout(pages_, 1);
    pages_->setContentsMargins(0, 0, 0, 0);
    pages_->addWidget(progress_);
    // add_grid() puts the grid into `pages_` and connects it to `find_`, so both must exist by
    // now. This first entry is never removed: drop_after() stops short of it and single() reuses
    // it.
    results_.push_back(add_grid());
    pages_->setCurrentWidget(results_.front().grid);
    find_->set_grid(results_.front().grid);
    filter_->set_target(results_.front().grid, results_.front().order);
    // In the blank strip over the table's top-right corner.
    filter_toggle_->setObjectName(QStringLiteral("filter_toggle"));
    filter_toggle_->setText(QStringLiteral("filter"));
    filter_toggle_->setAccessibleName(QStringLiteral("show filter row"));
    filter_toggle_->setToolTip(QStringLiteral("Show or hide the filter row (Ctrl+Shift+F)"));
    filter_toggle_->setCheckable(true);
    filter_toggle_->setAutoRaise(true);
    filter_toggle_->setFocusPolicy(Qt::NoFocus);
    filter_toggle_->hide(); // until a result with names is in view
    connect(filter_toggle_, &QToolButton::clicked, this, [this] { toggle_filter_row(); });
    // Beside the toggle: why the result in view cannot be edited.
    edit_line_->setObjectName(QStringLiteral("edit_line")); // its text is what is read out
    edit_line_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // And, while the result in view has edits pending, apply and discard.
    const auto edit_button = [this](QToolButton* button, const char* name, const char* text,
                                    const char* accessible, const char* tip) {
        button->setObjectName(QLatin1String(name));
        button->setText(QLatin1String(text));
        button->setAccessibleName(QLatin1String(accessible));
        button->setToolTip(QLatin1String(tip));
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
    };
    edit_button(apply_, "apply_edits", "apply", "apply changes",
                "Apply the changes to the table in one transaction, after showing the "
                "statements (Ctrl+Shift+A)");
    edit_button(discard_, "discard_edits", "discard", "discard changes",
                "Discard the changes not yet applied; Ctrl+Z in the table brings them back "
                "(Ctrl+Shift+D)");
    // Queued, so a press (an accessible one among them) returns at once
    // rather than inside the statements dialog it opens.
    connect(
        apply_, &QToolButton::clicked, this, [this] { emit apply_requested(edits()); },
        Qt::QueuedConnection);
    connect(
        discard_, &QToolButton::clicked, this, [this] { edits()->discard(); },
        Qt::QueuedConnection);
    connect(filter_, &FilterRow::shown_changed, filter_toggle_, &QToolButton::setChecked);
    // Only a tab the user picks leads to choose(). Changes made by choose() and sync_tabs()
    // themselves are masked by `syncing_`, and the index is -1 when the last tab goes.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (!syncing_ && index >= 0 && std::size_t(index) < results_.size())
            choose(std::size_t(index));
    });
    tabs_due_.setInterval(tabs_ms);
    tabs_due_.setSingleShot(true);
    connect(&tabs_due_, &QTimer::timeout, this, [this] { sync_tabs(); });
    titles_.setInterval(title_ms);
    connect(&titles_, &QTimer::timeout, this, [this] { retitle(); });
}

void Result_frame::toggle_filter_row() {
    if (filter_->isVisible())
        filter_->close_row();
    else if (table()->has_names())
        filter_->open();
    filter_toggle_->setChecked(filter_->isVisible()); // a click on it checks it even when refused
}

// The lookup is kept as well as passed on, because add_grid() hands it to grids made later. The
// target lookup, the encoder and the editing keys work the same way.
void Result_frame::set_collation_lookup(ResultOrder::CollationLookup lookup) {
    lookup_ = std::move(lookup);
    for (Shown& shown : results_)
        shown.order->set_collation_lookup(lookup_);
}

void Result_frame::set_target_lookup(ResultEdits::TargetLookup lookup) {
    target_lookup_ = std::move(lookup);
    for (Shown& shown : results_)
        shown.edits->set_target_lookup(target_lookup_);
    // Just the result in view is looked up now; another one is looked up when choose() brings it
    // into view.
    edits()->look_up();
}

void Result_frame::set_encoder(ResultEdits::Encoder encoder) {
    encoder_ = std::move(encoder);
    for (Shown& shown : results_)
        shown.edits->set_encoder(encoder_);
}

void Result_frame::set_editing_keys(bool enabled) {
    editing_keys_ = enabled;
    for (Shown& shown : results_)
        shown.edits->set_keys_enabled(enabled);
}

std::vector<ResultEdits*> Result_frame::pending_edits() const {
    std::vector<ResultEdits*> out;
    for (const Shown& shown : results_)
        if (shown.edits->has_pending())
            out.push_back(shown.edits);
    return out;
}

void Result_frame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The toggle is in no layout, so it is placed by hand and raised above the widgets it
    // overlaps. show_edit_line() comes last, as it measures from the toggle's new position.
    filter_toggle_->adjustSize();
    // Clear of the table's scroll bar, and of the filter row's count.
    filter_toggle_->move(width() - filter_toggle_->width() - 24, 1);
    filter_toggle_->raise();
    show_edit_line();
}

void Result_frame::show_edit_line() {
    // A resize can come before the constructor has added the first grid, and table() and edits()
    // would then index an empty list.
    if (results_.empty())
        return;
    // The filter is for a result's rows: none while a statement's progress,
    // or a statement's one-cell message, is in view.
    filter_toggle_->setVisible(pages_->currentWidget() == table() && table()->has_names());
    const bool pending = edits()->has_pending();
    // `right` is the edge the next widget must end at, moving leftward. With the toggle at x 1300
    // it starts at 1288; a discard button 60 wide lands at 1228 and leaves 1224, an apply button
    // 50 wide lands at 1174 and leaves 1170, and the line then ends at 1162.
    int right = filter_toggle_->x() - 12;
    for (QToolButton* button : {discard_, apply_}) {
        button->setVisible(pending);
        button->setEnabled(!edits()->frozen()); // while an apply runs
        if (!pending)
            continue;
        button->adjustSize();
        button->move(right - button->width(), filter_toggle_->y());
        button->raise();
        right -= button->width() + 4;
    }
    edit_line_->setText(edits()->line());
    edit_line_->adjustSize();
    edit_line_->move(right - edit_line_->width() - (pending ? 8 : 0),
                     filter_toggle_->y() + (filter_toggle_->height() - edit_line_->height()) / 2);
    edit_line_->setVisible(!edit_line_->text().isEmpty());
    edit_line_->raise();
    // The filter row's count stays left of all of these.
    const int left = edit_line_->isVisibleTo(this) ? edit_line_->x() : right;
    filter_->keep_clear_right(width() - left + 12);
}

// Makes a grid with its order and edits and gives them the current settings, but leaves it to the
// caller to put the entry into `results_`.
Result_frame::Shown Result_frame::add_grid() {
    auto* grid = new ResultGrid(this);
    auto* order = new ResultOrder(grid);
    order->set_collation_lookup(lookup_);
    connect(order, &ResultOrder::failed, this, &Result_frame::order_failed);
    // The find widget is shared by all grids, so a change in a result out of view must not disturb
    // it. The handlers for edits, completed rows and arriving rows check for the same reason.
    connect(order, &ResultOrder::changed, this, [this, order] {
        if (this->order() == order)
            find_->view_changed();
    });
    connect(grid, &ResultGrid::filter_requested, this, &Result_frame::toggle_filter_row);
    auto* edits = new ResultEdits(grid);
    edits->set_target_lookup(target_lookup_);
    edits->set_encoder(encoder_);
    edits->set_keys_enabled(editing_keys_);
    connect(edits, &ResultEdits::changed, this, [this, edits] {
        if (this->edits() == edits)
            show_edit_line();
    });
    connect(grid, &ResultGrid::rows_complete, this, [this, edits] {
        if (this->edits() == edits)
            edits->look_up();
    });
    pages_->addWidget(grid);
    // The first rows of the result in view take the page back from the progress line.
    connect(grid, &ResultGrid::rows_arriving, this, [this, grid] {
        if (table() == grid)
            show_table();
    });
    connect(grid, &ResultGrid::find_requested, find_, &ResultFind::open);
    connect(grid, &ResultGrid::find_next_requested, find_, &ResultFind::next);
    emit grid_added(grid);
    Shown shown;
    shown.grid = grid;
    shown.order = order;
    shown.edits = edits;
    return shown;
}

void Result_frame::show_progress(const QString& text) {
    if (table()->streaming()) { // the rows so far, and the line over them
        table()->set_note(text);
        pages_->setCurrentWidget(table());
        return;
    }
    // No rows are arriving in the table, so the line takes its page; the grid keeps its result
    // behind it until show_table().
    progress_->setText(text);
    pages_->setCurrentWidget(progress_);
    show_edit_line();
}

void Result_frame::show_table() {
    pages_->setCurrentWidget(table());
    show_edit_line();
}

// `index` must be below the size of `results_`. The grid left is told first that it is out of
// view, while `current_` still names it.
void Result_frame::choose(std::size_t index) {
    // While the progress line is up it stays up: the table takes the page when its rows arrive or
    // show_table() is called.
    const bool was_progress = pages_->currentWidget() == progress_;
    if (index != current_ && current_ < results_.size())
        results_[current_].grid->set_in_view(false);
    current_ = index;
    table()->set_in_view(true);
    syncing_ = true;
    // A result whose tab is still waiting for sync_tabs() has no such index, and QTabBar then
    // ignores the call; sync_tabs() selects the tab once it exists.
    tabs_->setCurrentIndex(int(index));
    syncing_ = false;
    if (!was_progress)
        pages_->setCurrentWidget(table());
    find_->set_grid(table());
    filter_->set_target(table(), order());
    edits()->look_up();
    show_edit_line();
    emit current_changed(table());
}

void Result_frame::sync_tabs(bool all_titles) {
    // This run does the work a pending timer would have done.
    tabs_due_.stop();
    // A lone result gets no tab at all, so the count goes from 0 straight to 2 and back.
    const int wanted = results_.size() > 1 ? int(results_.size()) : 0;
    syncing_ = true;
    // A shown tab bar lays every tab out again at each change: hidden, it
    // does so once for them all.
    tabs_->hide();
    while (tabs_->count() < wanted)
        tabs_->addTab(QString());
    while (tabs_->count() > wanted)
        tabs_->removeTab(tabs_->count() - 1);
    retitle(all_titles);
    if (wanted)
        tabs_->setCurrentIndex(int(current_));
    syncing_ = false;
    tabs_->setVisible(wanted > 0);
}

void Result_frame::sync_tabs_soon() {
    // A running timer is not restarted: a steady flow of results would otherwise push the tabs
    // back for as long as it lasted.
    if (!tabs_due_.isActive())
        tabs_due_.start();
}

void Result_frame::drop_after(std::size_t keep) {
    // The view moves to a kept result before any is removed, so `current_`, the find widget and
    // the filter row do not point at a grid about to go. `keep` must be at least 1, or `keep - 1`
    // wraps around.
    if (current_ >= keep)
        choose(keep - 1);
    while (results_.size() > keep) {
        ResultGrid* grid = results_.back().grid;
        results_.pop_back();
        pages_->removeWidget(grid);
        // Deletion waits for the event loop, so a handler of the grid that is still running can
        // return first. The order and the edits go with it.
        grid->deleteLater();
    }
    sync_tabs();
}

ResultGrid* Result_frame::single() {
    drop_after(1);
    Shown& first = results_.front();
    first.rows.reset();
    first.statement.clear();
    first.mark.clear();
    // The tab bar is now empty, so the first tab needs its text set again when a second result
    // brings the tabs back.
    first.titled = false;
    titles_.stop();
    return first.grid;
}

// The reference returned points into `results_` and holds until the next entry is added, which may
// move the storage.
Result_frame::Shown& Result_frame::add_result(std::shared_ptr<const db::Rows> rows,
                                              const QString& statement) {
    if (!run_started_) {
        run_started_ = true;
        // Results of the previous run are dropped only here, once the new run has something to
        // show.
        single();
        results_.front().rows = std::move(rows);
        results_.front().statement = statement;
        return results_.front();
    }
    Shown shown = add_grid();
    shown.rows = std::move(rows);
    shown.statement = statement;
    results_.push_back(std::move(shown));
    // Results can come a thousand a second: their tabs come together.
    sync_tabs_soon();
    choose(results_.size() - 1);
    return results_.back();
}

void Result_frame::stream(std::shared_ptr<const db::Rows> rows, const QString& statement) {
    // The same pointer is kept in the entry and given to the grid: show_whole() later finds the
    // place of a result by comparing it.
    Shown& shown = add_result(rows, statement);
    // Later results of a run may come faster than they can be shown: each
    // waits for the timer, by when a later one may have taken the view.
    shown.grid->stream(std::move(rows), &shown == &results_.front());
    // Started after add_result(), because single() stops this timer for a run's first result. It
    // then repeats until finish() or interrupt().
    titles_.start();
}

bool Result_frame::show_whole(const std::vector<std::shared_ptr<db::Rows>>& results,
                              const ShowError& error) {
    bool shown = true;
    for (const std::shared_ptr<db::Rows>& rows : results) {
        // Matched by identity, not content: two statements may well return equal rows.
        auto at = std::find_if(results_.begin(), results_.end(),
                               [&](const Shown& s) { return s.rows == rows; });
        if (at == results_.end()) { // not handed over while it arrived
            add_result(rows, QString());
            at = results_.end() - 1;
        }
        // True when the grid was already showing these rows as they streamed; nothing needs to be
        // moved then.
        if (at->grid->complete(rows))
            continue;
        try {
            // The counts are read before the move, which may leave nothing in `*rows` to count.
            const std::size_t count = rows->row_count(), columns = rows->column_count();
            at->grid->reset(std::move(*rows), count, columns);
            // The grid now owns the contents, so the entry points at the grid's copy; title()
            // counts its rows from there.
            at->rows = at->grid->values();
        } catch (const std::exception& e) {
            // One result that fails does not stop the rest from being shown.
            shown = false;
            error(QStringLiteral("the result cannot be shown: ") +
                  QString::fromLocal8Bit(e.what()));
        }
    }
    return shown;
}

bool Result_frame::finish(const std::vector<std::shared_ptr<db::Rows>>& results,
                          const ShowError& error) {
    titles_.stop();
    const bool shown = show_whole(results, error);
    // With the view on the last result, sync_tabs(true) then titles every tab again, as the final
    // row counts are known only now.
    choose(results_.size() - 1);
    sync_tabs(true);
    return shown;
}

bool Result_frame::interrupt(const std::vector<std::shared_ptr<db::Rows>>& kept, const QString& why,
                             const QString& statement, const ShowError& error) {
    titles_.stop();
    // The failing result: handed over, and not among those kept. Told
    // before those are shown, which may give them new rows.
    const std::size_t handed_over = results_.size();
    // With A kept and `results_` holding A and B, B is in no kept entry and is the failing one.
    // With A alone there, the last entry is a kept one, so the failing statement has no place yet.
    // The grid's values are compared too, as an entry may have been given new rows.
    const bool last_failing =
        run_started_ && std::none_of(kept.begin(), kept.end(), [&](const auto& rows) {
            return rows == results_.back().rows || results_.back().grid->values() == rows;
        });
    const bool shown = show_whole(kept, error);
    // Asked only after show_whole(), which itself starts the run when a kept result had not been
    // handed over.
    if (!run_started_) { // nothing of the run came: what was shown stays
        table()->interrupt();
        return shown;
    }
    Shown& last = results_.back();
    // If show_whole() added places, the last entry is one of those and no longer the failing
    // result.
    const bool failing = last_failing && results_.size() == handed_over;
    if (failing)
        last.grid->grow(); // rows of it that came before the timer looked
    if (failing && last.grid->interrupt()) {
        last.mark = QStringLiteral("incomplete");
        last.titled = false;
    } else if (!kept.empty() && !why.isEmpty()) {
        // No row of it came, and results came before it: a tab says why.
        Shown& place = failing && results_.size() > 1 ? last : add_result(nullptr, statement);
        place.rows.reset();
        place.statement = statement;
        place.titled = false;
        place.mark = QStringLiteral("failed");
        place.grid->reset(db::Rows::from_texts({{why.toStdString()}}), 1, 1);
    }
    choose(results_.size() - 1);
    sync_tabs(true);
    return shown;
}

QString Result_frame::title(std::size_t index) const {
    const Shown& s = results_[index];
    // Builds titles such as "2 · select * from orders · 1,234 rows · incomplete", leaving out each
    // part that is not known.
    QString text = QString::number(index + 1);
    if (!s.statement.isEmpty())
        text += QStringLiteral(" \u00b7 ") + first_words(s.statement);
    // Rows without a header are a message, whose single cell is not worth counting.
    if (s.rows && s.rows->has_header()) {
        const auto n = static_cast<qulonglong>(s.rows->data_row_count());
        static const QLocale english(QLocale::English);
        text += QStringLiteral(" \u00b7 ") + english.toString(n) +
                (n == 1 ? QStringLiteral(" row") : QStringLiteral(" rows"));
    }
    if (!s.mark.isEmpty())
        text += QStringLiteral(" \u00b7 ") + s.mark;
    return text;
}

void Result_frame::retitle(bool all) {
    if (results_.size() < 2)
        return;
    // The tabs may lag behind the results until sync_tabs() runs, so both counts bound the loop.
    for (std::size_t i = 0; i < results_.size() && int(i) < tabs_->count(); ++i) {
        Shown& s = results_[i];
        // A settled title is skipped, which keeps the timer cheap with many tabs; rows still
        // arriving change the count, so those are titled each time.
        if (!all && s.titled && !s.grid->streaming())
            continue;
        const QString text = title(i);
        // Setting a text lays out the tab bar again, so an unchanged one is left alone.
        if (tabs_->tabText(int(i)) != text)
            tabs_->setTabText(int(i), text);
        s.titled = true;
    }
}

} // namespace sqlpane::ui
