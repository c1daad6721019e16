#pragma once

#include <QObject>

#include <functional>

namespace sqlpane::ui {

// Whether the keyring's default collection is locked, asked without waiting.
// A search skips what it cannot unlock, so QtKeychain's "no entry" (or a
// removal that removed nothing) may only mean that. Nothing reaches `done`
// once `context` is gone. One file per platform.
void keyring_locked(QObject* context, std::function<void(bool locked)> done);

} // namespace sqlpane::ui
