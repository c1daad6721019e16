#pragma once

#include "ui/app.h"
#include "ui/database_calls.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>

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

// Lets the event loop run until `done` is true, looked at every
// millisecond. The loop sleeps between events as the window's own does:
// processEvents with a time limit would spin, taking a core from the work
// that is being waited for.
inline void wait_until(const std::function<bool()>& done) {
    if (done())
        return;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    look.start(1);
    loop.exec();
}

} // namespace sqlpane::bench
