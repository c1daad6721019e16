#pragma once

#include "ui/app_state.h"
#include "ui/export/result_export.h"

#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QTimer>

#include <memory>
#include <thread>

namespace sqlpane::ui {

// Copies the table's selection and saves whole results. Large copies and
// every save run on a thread of their own over the result's shared rows,
// with a live line in `status` and Escape to stop; a save writes a
// temporary file beside the chosen one and renames it only when complete.
class ResultTransfer : public QObject {
    Q_OBJECT
  public:
    // Copies of more cells than this run on the thread, with progress.
    static constexpr std::uint64_t background_cells = 100000;

    ResultTransfer(AppState& state, QLabel* status, QObject* parent = nullptr);
    ~ResultTransfer() override;

    // The selection (or the current cell) to the clipboard. `with_names`
    // adds the names line to tsv and csv even when no column is whole.
    void copy(ExportFormat format, bool with_names = false);
    // Asks for a file, then saves the whole result there.
    void save_as();
    // Saves the whole result to `path`; false when nothing was started.
    bool save(const QString& path, ExportFormat format);

    bool busy() const { return worker_.joinable(); }
    void cancel();
    // The table's context menu, owned by the caller.
    QMenu* make_menu(QWidget* parent);

  signals:
    // A copy or a save has ended: done, or stopped or failed (already reported).
    void finished(bool ok);

  private:
    bool has_result() const;
    // Runs `work` on the thread; `done` on the window's thread with its
    // outcome and error text (neither when it was stopped). `verb` names it
    // in the progress line, `stopped_text` replaces the line when stopped.
    void start(ExportJob job, std::function<bool(const ExportJob&, ExportControl&, QString&)> work,
               std::function<void(bool, const QString&)> done, const QString& verb,
               const QString& stopped_text);
    void tick();

    AppState& state_;
    QLabel* status_;
    QTimer timer_;
    std::thread worker_;
    std::shared_ptr<ExportControl> control_;
    std::uint64_t total_cells_ = 0;
    QString verb_, stopped_text_;
};

} // namespace sqlpane::ui
