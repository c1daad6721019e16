/*
 * Reports on a running database call. When DatabaseCalls signals that it is busy, the buttons
 * change and a timer starts; its ticks refresh a status line until the call ends and the table is
 * shown again.
 */
#include "ui/call_feedback.h"

#include "ui/grid/result_frame.h"

#include <QLocale>

namespace sqlpane::ui {

QString progress_text(const db::Progress& progress, double seconds, bool stopping) {
    const QString time = QString::number(seconds, 'f', 1) + QStringLiteral(" s");
    const QString prefix = stopping ? QStringLiteral("stopping\u2026 ") : QString();
    if (progress.phase.load(std::memory_order_relaxed) != db::Progress::receiving)
        return (stopping ? prefix : QStringLiteral("running\u2026 ")) + time;
    const QLocale english(QLocale::English);
    const auto rows = static_cast<qulonglong>(progress.rows.load(std::memory_order_relaxed));
    // One decimal is kept below 10 MiB: 5,242,880 bytes read "5.0 MiB" and 52,428,800 read "50
    // MiB". The counters are loaded separately, so rows and bytes may belong to slightly different
    // moments.
    const double mib =
        static_cast<double>(progress.bytes.load(std::memory_order_relaxed)) / 1048576.0;
    return prefix + english.toString(rows) +
           (rows == 1 ? QStringLiteral(" row") : QStringLiteral(" rows")) +
           QStringLiteral(" \u00b7 ") + QString::number(mib, 'f', mib < 10 ? 1 : 0) +
           QStringLiteral(" MiB \u00b7 ") + time;
}

CallFeedback::CallFeedback(DatabaseCalls* calls, Result_frame* result, QLabel* bar_line,
                           QPushButton* run, std::vector<QPushButton*> starters, QObject* parent)
    : QObject(parent), calls_(calls), result_(result), bar_line_(bar_line), run_(run),
      run_text_(run->text()), starters_(std::move(starters)) {
    timer_.setInterval(tick_ms);
    connect(&timer_, &QTimer::timeout, this, &CallFeedback::tick);
    connect(calls_, &DatabaseCalls::busy_changed, this, &CallFeedback::busy_changed);
}

void CallFeedback::busy_changed(bool busy) {
    const bool statement = calls_->kind() == DatabaseCalls::Kind::statement;
    for (QPushButton* b : starters_)
        b->setEnabled(!busy);
    // RUN stays enabled during a statement because it then serves as STOP; any other call disables
    // it.
    run_->setEnabled(!busy || statement);
    run_->setText(busy && statement ? QStringLiteral("STOP\n(or press Esc)") : run_text_);
    if (busy) {
        timer_.start();
    } else {
        timer_.stop();
        // Both places are reset, whichever kind of call has ended.
        result_->show_table();
        bar_line_->clear();
        bar_line_->hide();
    }
}

void CallFeedback::tick() {
    const double seconds = calls_->elapsed_s();
    // Ticks come every 100 ms, so a call of 120 ms shows nothing and the first line appears at
    // about 200 ms.
    if (seconds * 1000 < delay_ms)
        return;
    if (calls_->kind() == DatabaseCalls::Kind::statement) {
        result_->show_progress(progress_text(calls_->progress(), seconds, calls_->cancelling()));
    } else {
        bar_line_->setText(QStringLiteral("waiting for the server\u2026 ") +
                           QString::number(seconds, 'f', 1) + QStringLiteral(" s (Esc gives up)"));
        bar_line_->show();
    }
}

} // namespace sqlpane::ui
