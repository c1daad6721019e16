#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace sqlpane::ui {
namespace history_store {
class File;
}

// The commands that ran successfully, kept across runs in a file of one
// JSON string per line (line breaks inside a command stay inside its
// string). Several windows may write at once: each entry is one write under
// an exclusive lock, which a rewrite that drops the oldest
// entries also holds. A path that is a symbolic link stays one: the rewrite
// replaces the file it points to.
class HistoryFile {
  public:
    static constexpr int load_count = 1000; // entries offered at start
    static constexpr int cap = 10000;       // entries the file holds at most
    // A longer entry (as its line) stays in the session's history only.
    static constexpr qsizetype entry_cap = 64 * 1024;

    // Where the history lives: SQLPANE_HISTFILE when set (empty or
    // /dev/null: nowhere), else `history` in the program's data folder.
    static std::optional<QString> default_path();

    // path: nullopt keeps nothing. complain: where the one line about a
    // file that cannot be written goes (standard error when empty).
    explicit HistoryFile(std::optional<QString> path = default_path(),
                         std::function<void(const QString&)> complain = {});

    // The newest entries, oldest first, at most `count`; damaged lines are
    // skipped.
    QStringList load(int count = load_count);
    // Appends `command` unless it may hold a secret. After the first failure
    // to write, one line goes to `complain` and nothing more is tried.
    void append(const QString& command);

    // Commands matching IDENTIFIED or PASSWORD, in any case, are never written.
    static bool may_hold_secret(const QString& command);
    // One entry as its line (without the line break), and back.
    static QByteArray encode(const QString& command);
    static std::optional<QString> decode(const QByteArray& line);

    const std::optional<QString>& path() const { return path_; }

  private:
    bool write_entry(const QByteArray& line);
    bool trim();
    // A file others may read becomes the user's alone, with one line said.
    void make_private(const history_store::File& file);
    void fail(const QString& why);
    void say(const QString& text) const;

    std::optional<QString> path_;
    std::function<void(const QString&)> complain_;
    int entries_ = 0; // in the file, as far as this window knows
    // The file's length after this window's last write: when it has grown
    // past that, another window wrote, and the entries are counted again.
    std::optional<std::uint64_t> written_size_;
    bool failed_ = false;
    bool folder_made_ = false;
    bool checked_mode_ = false;
};

} // namespace sqlpane::ui
