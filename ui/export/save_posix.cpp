// Saving on POSIX systems: the replaced file's owner kept with fchown, and
// writes straight to the descriptor so that a failure says errno's text.
#include "ui/export/save_platform.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace sqlpane::ui::save_platform {

std::optional<Owner> owner_of(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
        return Owner{st.st_uid, st.st_gid};
    return std::nullopt;
}

void give(QSaveFile& file, const Owner& owner) {
    const int fd = file.handle();
    if (fchown(fd, static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group)) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(owner.group));
}

QString write_block(QSaveFile& file, std::string_view block) {
    // A short write (the disk filling up) is retried, so that the call that
    // fails says why.
    const int fd = file.handle();
    while (!block.empty()) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
        block.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace sqlpane::ui::save_platform
