/*
 * Caps Qt's global thread pool, shared by the process, at one thread.
 */
#include "ui/paint_threads.h"

#include <QThreadPool>

namespace sqlpane::ui {

void paint_on_one_core() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

} // namespace sqlpane::ui
