#pragma once

#include "ui/export/result_export.h"

#include <QString>

namespace sqlpane::ui {

// Writes an export to `path` through a temporary file beside it, renamed
// over it only when complete: a stopped or failed save leaves the old file
// as it was and nothing else behind. A replaced file keeps its mode, and its
// owner and group where this user may set them. False with the system's own
// text (e.g. "No space left on device") in `error`, or with no text when it
// was stopped.
bool write_result_file(const QString& path, const ExportJob& job, ExportControl& control,
                       QString& error);

} // namespace sqlpane::ui
