/*
 * Saves an export by feeding the blocks of write_export into a QSaveFile, whose temporary file
 * takes the target's place at commit.
 */
#include "ui/export/result_file.h"
#include "ui/export/save_platform.h"

#include <QFile>
#include <QSaveFile>

namespace sqlpane::ui {

bool write_result_file(const QString& path, const ExportJob& job, ExportControl& control,
                       QString& error) {
    const std::optional<save_platform::Owner> old = save_platform::owner_of(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    if (old)
        save_platform::give(file, *old);
    QString failure;
    const bool written = write_export(
        job,
        [&](std::string_view block) {
            // The text outlives the callback. If the export ends early with failure still empty,
            // no write failed, and the caller gets false without a message.
            failure = save_platform::write_block(file, block);
            return failure.isEmpty();
        },
        &control);
    if (!written) {
        error = failure;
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
