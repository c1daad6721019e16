// The history file on POSIX systems: flock, O_APPEND, mode 0600, and a
// rewrite that renames a new file over the old.
#include "ui/editor/history_store.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sqlpane::ui::history_store {
namespace {

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

bool write_whole(int fd, const QByteArray& bytes) {
    // A short write counts as a failure and the rest is not sent, since a second write would break
    // the rule of one write per entry.
    return ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) ==
           static_cast<ssize_t>(bytes.size());
}

} // namespace

File::~File() {
    if (ok())
        ::close(fd_of(handle_));
}

std::optional<QByteArray> File::read_all() const {
    QByteArray all;
    char buffer[65536];
    for (;;) {
        // Reads at an explicit offset, the number of bytes gathered so far, so the result does not
        // depend on the descriptor's own position.
        const ssize_t n = ::pread(fd_of(handle_), buffer, sizeof buffer, all.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return all;
        all.append(buffer, n);
    }
}

std::optional<std::uint64_t> File::size() const {
    struct stat st {};
    if (::fstat(fd_of(handle_), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<char> File::last_byte() const {
    struct stat size {};
    char end = 0;
    // The size test comes first, because an empty file would give an offset of -1.
    if (::fstat(fd_of(handle_), &size) == 0 && size.st_size > 0 &&
        ::pread(fd_of(handle_), &end, 1, size.st_size - 1) == 1)
        return end;
    return std::nullopt;
}

bool File::append(const QByteArray& bytes) const {
    return write_whole(fd_of(handle_), bytes); // O_APPEND: at the end, in one piece
}

File::Privacy File::make_private() const {
    struct stat st {};
    // The mask covers the group's and others' permissions: 0644 leaves 044 and is changed to 0600,
    // while 0600 leaves nothing.
    if (::fstat(fd_of(handle_), &st) != 0 || !(st.st_mode & 077))
        return Privacy::was_private;
    return ::fchmod(fd_of(handle_), 0600) == 0 ? Privacy::made_private : Privacy::cannot;
}

bool File::rewrite(const QString& path, const QByteArray& text) {
    const QByteArray target = QFile::encodeName(path);
    // The new file lies in the same folder, hence on the same file system, which rename() needs to
    // swap it in as one step.
    const QByteArray temporary = target + ".new";
    {
        const File out(
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        // The data is forced to disk before the rename, so that the real name does not come to
        // stand for contents a crash could still lose.
        if (!out.ok() || !write_whole(fd_of(out.handle_), text) ||
            ::fsync(fd_of(out.handle_)) != 0) {
            ::unlink(temporary.constData());
            return false;
        }
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    // This object still holds the replaced file, not the new one, so nothing more should be
    // appended through it.
    return true;
}

File open_to_read(const QString& path, bool& missing) {
    File file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    // errno has to be read right after open(), before another call can change it.
    missing = !file.ok() && errno == ENOENT;
    if (file.ok())
        ::flock(static_cast<int>(file.handle()), LOCK_SH);
    return file;
}

File open_to_append(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // Each retry follows another window's rewrite, which renamed a new file
    // over the one opened: under many quick changes that can happen often.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        File file(::open(native.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        if (!file.ok())
            return file;
        const int fd = static_cast<int>(file.handle());
        struct stat opened {
        }, named{};
        // Say inode 12 was opened and, during the wait for the lock, a rename put inode 15 at the
        // path. The numbers differ, so the file is closed, which unlocks it, and the next round
        // opens 15.
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 &&
            ::stat(native.constData(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev)
            return file;
    }
    // Gives last_error() a reason to report, since no single call need have failed.
    errno = EAGAIN;
    return File();
}

QString resolved(const QString& path) {
    char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
    // A path that does not exist cannot be resolved and is returned as given.
    if (!real)
        return path;
    const QString result = QFile::decodeName(real);
    std::free(real);
    return result;
}

QString last_error() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace sqlpane::ui::history_store
