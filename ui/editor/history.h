#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace sqlpane::ui {

// The commands that ran successfully, oldest first, and the position the
// recall keys stand at: 0 at rest, -k after a step showed the k-th newest.
class History {
  public:
    const QStringList& prev_commands_list() const { return entries_; }
    int tracker() const { return tracker_; }

    // A successful run: the position rests again and the command is appended.
    void record(const QString& command);
    // Entries from an earlier run, put before this run's, oldest first.
    void restore(const QStringList& older);
    // One step toward older entries; the entry now shown, or nullopt when
    // there is nowhere to go.
    std::optional<QString> up();
    // One step toward newer entries, stopping at the newest.
    std::optional<QString> down();

  private:
    QString at_tracker() const { return entries_.at(entries_.size() + tracker_); }

    QStringList entries_;
    int tracker_ = 0;
};

} // namespace sqlpane::ui
