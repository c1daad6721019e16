/*
 * Copies the shown result to the clipboard or saves it to a file, with at most one background
 * export at a time. copy and save describe the work as an ExportJob and pass it to start with two
 * functions: work runs on a worker thread, done runs afterwards on this object's thread. The
 * threads share an ExportControl, through which the worker reports cells and cancel or the
 * destructor asks it to stop. A timer turns the count into the status text until the completion
 * step joins the worker.
 */
#include "ui/export/result_transfer.h"

#include "ui/dialogs.h"
#include "ui/export/result_file.h"
#include "ui/grid/result_frame.h"
#include "ui/grid/result_grid.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

namespace sqlpane::ui {

ResultTransfer::ResultTransfer(AppState& state, QLabel* status, QObject* parent)
    : QObject(parent), state_(state), status_(status) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &ResultTransfer::tick);
}

// The worker posts its completion through this object, so it must end before the object does.
// Destroying a std::thread that is still joinable would also terminate the program.
ResultTransfer::~ResultTransfer() {
    if (control_)
        control_->cancel = true;
    if (worker_.joinable())
        worker_.join(); // the writer checks the flag every megabyte
}

bool ResultTransfer::has_result() const {
    const auto rows = state_.table->values();
    return rows && rows->has_header();
}

void ResultTransfer::copy(ExportFormat format, bool with_names) {
    if (busy())
        return;
    ResultGrid* grid = state_.table;
    const auto rows = grid->values();
    if (!rows || grid->row_count() == 0)
        return;
    // Without a selection the current cell is copied, as a range of one.
    CellRange range = grid->selection().value_or(CellRange{
        grid->current_row(), grid->current_column(), grid->current_row(), grid->current_column()});
    // Rows added by edits are not in the result yet: they are not copied.
    const std::size_t last = grid->row_count() - 1 - grid->added_rows();
    if (range.top > last)
        return;
    range.bottom = std::min(range.bottom, last);
    const std::size_t header = rows->has_header() ? 1 : 0;
    ExportJob job;
    job.rows = rows;
    job.order = grid->order(); // the rows as shown, in their order
    job.format = format;
    job.column_begin = range.left;
    job.column_end = range.right + 1;
    // Grid rows count the row of names as row 0, job rows do not. Grid rows 0 to 5 are the names
    // and data rows 0 to 4, so row_end is 5; grid rows 3 to 5 are data rows 2 to 4, so row_begin
    // is 2 and row_end is 5.
    if (header && range.top == 0) {
        job.with_names = true; // the names are part of what was selected
        job.row_begin = 0;
        job.row_end = range.bottom;
    } else {
        job.with_names = with_names;
        job.row_begin = range.top - header;
        job.row_end = range.bottom - header + 1;
    }
    // A small copy is done on the spot, and finished is emitted before this call returns.
    if (job.cells() <= background_cells) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(export_text(job)));
        emit finished(true);
        return;
    }
    // Shared by the two functions below: the worker fills the string, and done reads it only after
    // the worker has been joined.
    auto text = std::make_shared<std::string>();
    start(
        std::move(job),
        [text](const ExportJob& j, ExportControl& control, QString&) {
            *text = export_text(j, &control);
            // True even when cancelled with half the text; start looks at the flag itself and then
            // passes false to done, so a partial copy does not reach the clipboard.
            return true;
        },
        [this, text](bool ok, const QString& error) {
            if (ok) {
                QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
            } else if (!error.isEmpty()) {
                state_.dialogs->error(QStringLiteral("error"),
                                      QStringLiteral("the cells could not be copied: ") + error);
            }
            text->clear();
            text->shrink_to_fit();
        },
        QStringLiteral("copying"), QStringLiteral("copy stopped"));
}

void ResultTransfer::save_as() {
    if (busy())
        return;
    if (!has_result()) {
        state_.dialogs->error(QStringLiteral("error"),
                              QStringLiteral("there is no result to save: run a query first"));
        return;
    }
    const std::optional<SaveTarget> target = state_.dialogs->save_file(
        QStringLiteral("Save result as"), state_.results->order()->summary());
    if (!target)
        return;
    // An extension added after the dialog: a file of that name was never
    // asked about, so it is asked about here.
    if (target->path != target->chosen && QFileInfo::exists(target->path) &&
        !state_.dialogs->ask(QStringLiteral("Save result as"),
                             QFileInfo(target->path).fileName() +
                                 QStringLiteral(" already exists. Do you want to replace it?")))
        return;
    save(target->path, target->format);
}

bool ResultTransfer::save(const QString& path, ExportFormat format) {
    // Checked here as well as in save_as, since this can be called without the dialog. True means
    // only that the save has begun; its outcome comes with finished.
    if (busy() || !has_result())
        return false;
    start(
        ExportJob::whole(state_.table->values(), format, state_.table->order()),
        [path](const ExportJob& job, ExportControl& control, QString& error) {
            return write_result_file(path, job, control, error);
        },
        [this, path](bool ok, const QString& error) {
            if (!ok && !error.isEmpty())
                state_.dialogs->error(QStringLiteral("error"),
                                      QStringLiteral("the result could not be saved to ") + path +
                                          QStringLiteral(": ") + error);
        },
        QStringLiteral("saving"), QStringLiteral("save stopped; no file was written"));
    return true;
}

// The caller must have checked that no export is running: assigning to worker_ while it is
// joinable would terminate the program.
void ResultTransfer::start(ExportJob job,
                           std::function<bool(const ExportJob&, ExportControl&, QString&)> work,
                           std::function<void(bool, const QString&)> done, const QString& verb,
                           const QString& stopped_text) {
    control_ = std::make_shared<ExportControl>();
    // At least 1, because tick divides by it and a job without rows has no cells.
    total_cells_ = std::max<std::uint64_t>(1, job.cells());
    verb_ = verb;
    stopped_text_ = stopped_text;
    worker_ = std::thread([this, control = control_, job = std::move(job), work = std::move(work),
                           done = std::move(done)]() mutable {
        QString error;
        bool ok = false;
        // An exception that left the thread function would end the program, so it is turned into
        // the error text that done receives.
        try {
            ok = work(job, *control, error);
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        job.rows.reset(); // a result replaced meanwhile is freed here, not kept
        // Queued to this object's thread, since what follows touches the status label, the dialogs
        // and the clipboard.
        QMetaObject::invokeMethod(
            this,
            [this, ok, error, done = std::move(done)] {
                // The join comes first: it makes worker_ free for another start and ensures the
                // worker is finished with what it shares with done. The wait is short, as posting
                // this call was the worker's last real step.
                worker_.join();
                timer_.stop();
                status_->clear();
                // A stopped export is no failure to report, only to mention.
                const bool stopped = control_->cancel.load();
                done(ok && !stopped, stopped ? QString() : error);
                if (stopped)
                    status_->setText(stopped_text_);
                emit finished(ok && !stopped);
            },
            Qt::QueuedConnection);
    });
    // Shows the text at once rather than after the first interval of the timer.
    tick();
    timer_.start();
}

void ResultTransfer::tick() {
    if (!control_)
        return;
    const auto done = control_->cells_done.load(std::memory_order_relaxed);
    // 250 of 1000 cells give 25. The percentage counts cells formatted, so it can reach 100 before
    // the last block is written.
    const int percent = static_cast<int>(std::min<std::uint64_t>(100, 100 * done / total_cells_));
    status_->setText(verb_ + QStringLiteral("\u2026 %1% \u00b7 Esc stops").arg(percent));
}

// Only raises the flag and returns. The writer sees it at its next flush, and the completion step
// then clears up and shows the stopped text.
void ResultTransfer::cancel() {
    if (control_ && busy())
        control_->cancel = true;
}

QMenu* ResultTransfer::make_menu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("result_menu"));
    auto add = [&](const char* name, const QString& text, auto action) {
        QAction* a = menu->addAction(text, this, action);
        a->setObjectName(QLatin1String(name));
        // Enabled or not is settled when the menu is made and does not follow a later export, so a
        // menu is good for one showing.
        a->setEnabled(!busy());
        return a;
    };
    add("copy", QStringLiteral("Copy"), [this] {
        copy(ExportFormat::tsv);
    })->setShortcut(QKeySequence::Copy);
    add("copy_names", QStringLiteral("Copy with column names"),
        [this] { copy(ExportFormat::tsv, true); });
    add("copy_csv", QStringLiteral("Copy as CSV"), [this] { copy(ExportFormat::csv, true); });
    add("copy_json", QStringLiteral("Copy as JSON"), [this] { copy(ExportFormat::json_array); });
    add("copy_sql", QStringLiteral("Copy as SQL INSERT"),
        [this] { copy(ExportFormat::sql_insert); });
    menu->addSeparator();
    QAction* save = add("save", QStringLiteral("Save result as\u2026"), [this] { save_as(); });
    save->setShortcut(QKeySequence::Save);
    save->setEnabled(!busy() && has_result());
    return menu;
}

} // namespace sqlpane::ui
