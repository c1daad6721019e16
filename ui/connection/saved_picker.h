#pragma once

#include "ui/caption_combo.h"
#include "ui/connection/keyring.h"
#include "ui/connection/saved_connections.h"

#include <QPushButton>

#include <functional>
#include <optional>

namespace sqlpane::ui {

class Dialogs;

// The saved connections' drop-down and the "save connection" button: a pick
// fills the bar and, from the desktop's keyring, its password; a save keeps
// what the bar holds under a name, its password in the keyring. The
// drop-down's menu renames and deletes.
class SavedPicker : public QObject {
    Q_OBJECT
  public:
    struct Bar {
        std::function<SavedConnection()> read;            // what the bar holds, id and name aside
        std::function<QString()> password;                // the bar's password
        std::function<void(const SavedConnection&)> fill; // sets every field but the password
        std::function<void(const QString&)> fill_password;
    };
    SavedPicker(Dialogs& dialogs, Bar bar, QWidget* parent);

    CaptionCombo* drop_down() const { return combo_; }
    QPushButton* save_button() const { return save_; }
    // Fills the bar with the connection of that name; false when there is none.
    bool pick(const QString& name);
    // The list again, as the file holds it now.
    void refresh();

  signals:
    // A line for the window to show ("no keyring: …").
    void notice(const QString& text);

  private:
    void save();
    void show_menu(QPoint at);
    void rename(const SavedConnection& entry);
    void remove(const SavedConnection& entry);
    // The rest of a delete, once the keyring has answered.
    void forget(const SavedConnection& entry, bool secret_removed, const QString& error);
    void no_keyring(const QString& name);
    std::vector<SavedConnection> entries();

    Dialogs& dialogs_;
    Bar bar_;
    SavedConnections store_;
    Keyring keyring_;
    CaptionCombo* combo_;
    QPushButton* save_;
    QString current_;   // the name last picked or saved
    quint64 picks_ = 0; // a keyring answer for an earlier pick is dropped
    bool told_ = false; // the missing keyring is said once
};

} // namespace sqlpane::ui
