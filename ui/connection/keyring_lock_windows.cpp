// Windows: the Credential Manager has no lock of its own; QtKeychain reports
// its failures itself.
#include "ui/connection/keyring_lock.h"

namespace sqlpane::ui {

void keyring_locked(QObject*, std::function<void(bool locked)> done) {
    done(false);
}

} // namespace sqlpane::ui
