#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// What the history file asks of the system (opening under a lock, one
// write per entry, a file only its owner reads, a rewrite), one
// implementation per platform.
namespace sqlpane::ui::history_store {

// An open history file, locked; closed and unlocked with the object.
class File {
  public:
    File() = default;
    explicit File(std::intptr_t handle) : handle_(handle) {}
    File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    File& operator=(File&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool ok() const { return handle_ != -1; }
    std::intptr_t handle() const { return handle_; }
    // Every byte of the file; nullopt when it cannot be read.
    std::optional<QByteArray> read_all() const;
    // Its length in bytes; nullopt when it cannot be told.
    std::optional<std::uint64_t> size() const;
    // The last byte; nullopt for an empty file or one that cannot be read.
    std::optional<char> last_byte() const;
    // Appends `bytes` in one write at the end.
    bool append(const QByteArray& bytes) const;

    enum class Privacy { was_private, made_private, cannot };
    // Makes the file readable by its owner alone, if others could read it.
    Privacy make_private() const;

    // Replaces the whole file, named `path`, with `text`, still under this
    // lock; nothing is left half-written if that can be helped.
    bool rewrite(const QString& path, const QByteArray& text);

  private:
    std::intptr_t handle_ = -1;
};

// Opens the file to read under a shared lock; `missing` tells a file that
// does not exist from one that cannot be opened.
File open_to_read(const QString& path, bool& missing);
// Opens the file to append under an exclusive lock, making it (its owner's
// alone) when missing, and makes sure that what is open is still the file
// at `path`: another window's rewrite may have replaced it meanwhile.
File open_to_append(const QString& path);
// The file a path names, through any symbolic links, so that a rewrite
// replaces the file and leaves the link as it was.
QString resolved(const QString& path);
// The system's text for the last call that failed here.
QString last_error();

} // namespace sqlpane::ui::history_store
