#include "ui/export/result_file.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace sqlpane::ui {
namespace {

QString system_text(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Every byte of a block, or the errno that stopped it: a short write (the
// disk filling up) is retried so that the call that fails says why.
int write_all(int fd, std::string_view block) {
    while (!block.empty()) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        block.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

} // namespace

bool write_result_file(const QString& path, const ExportJob& job, ExportControl& control,
                       QString& error) {
    const QByteArray native = QFile::encodeName(path);
    std::optional<struct stat> old;
    if (struct stat st{}; ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode))
        old = st;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    const int fd = file.handle();
    // Not ours to give away: the group alone, where it is one of ours;
    // failing both, the file is this user's, as a new one would be.
    if (old && fchown(fd, old->st_uid, old->st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    int failure = 0;
    const bool written = write_export(
        job,
        [&](std::string_view block) {
            failure = write_all(fd, block);
            return failure == 0;
        },
        &control);
    if (!written) {
        error = failure ? system_text(failure) : QString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace sqlpane::ui
