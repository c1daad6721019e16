#pragma once

#include "ui/database_calls.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace sqlpane::ui {

class Result_frame;

// "running… 3.4 s", or "1,234,567 rows · 98 MiB · 2.1 s" once rows arrive.
QString progress_text(const db::Progress& progress, double seconds, bool stopping);

// What the window shows while a call runs: from 150 ms on, a live line in
// the result area (a statement) or on the connection bar (anything else),
// the RUN button as STOP, and the buttons that would start a call disabled.
class CallFeedback : public QObject {
    Q_OBJECT
  public:
    static constexpr int delay_ms = 150;
    static constexpr int tick_ms = 100;

    CallFeedback(DatabaseCalls* calls, Result_frame* result, QLabel* bar_line, QPushButton* run,
                 std::vector<QPushButton*> starters, QObject* parent = nullptr);

  private:
    void busy_changed(bool busy);
    void tick();

    DatabaseCalls* calls_;
    Result_frame* result_;
    QLabel* bar_line_;
    QPushButton* run_;
    QString run_text_;
    std::vector<QPushButton*> starters_;
    QTimer timer_;
};

} // namespace sqlpane::ui
