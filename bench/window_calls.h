#pragma once

#include "ui/app.h"
#include "ui/database_calls.h"

#include <QEventLoop>

namespace sqlpane::bench {

// Lets the event loop run until the window's database call has ended.
inline void wait_for_call(ui::App& window) {
    QEventLoop loop;
    QObject::connect(&window.calls(), &ui::DatabaseCalls::busy_changed, &loop, [&](bool busy) {
        if (!busy)
            loop.quit();
    });
    if (window.calls().busy())
        loop.exec();
}

} // namespace sqlpane::bench
