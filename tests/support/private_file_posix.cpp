/*
 * Judges by the mode bits: any group or other bit, or a file that cannot be examined, counts as
 * readable.
 */
#include "tests/support/private_file.h"

#include <QFile>

#include <sys/stat.h>

namespace sqlpane::test {

bool others_may_read(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 || (info.st_mode & 077) != 0;
}

bool let_others_read(const QString& path) {
    return ::chmod(QFile::encodeName(path).constData(), 0644) == 0;
}

} // namespace sqlpane::test
