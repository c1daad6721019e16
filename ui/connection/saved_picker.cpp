/*
 * Joins the list of saved connections to the connection bar: picking an entry fills the bar, and
 * the save button and context menu change the store. The list is read from disk again for each
 * action, so changes made in another window are seen. Keyring answers come later through
 * callbacks, which therefore check that the picker still exists and, for a pick, that picks_ has
 * not moved on. current_ is the name last picked or saved; it is what save() suggests and may
 * overwrite without asking.
 */
#include "ui/connection/saved_picker.h"

#include "ui/dialogs.h"
#include "ui/palette.h"

#include <QDir>
#include <QMenu>
#include <QPointer>

#include <algorithm>

namespace sqlpane::ui {
namespace {

QString option_file_path() {
    return QDir::home().filePath(QStringLiteral(".my.cnf"));
}

QString quoted(const QString& name) {
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

} // namespace

// Both widgets are children of `parent`, not of the picker. The connections use `this` as context,
// so none of them fires once the picker is gone.
SavedPicker::SavedPicker(Dialogs& dialogs, Bar bar, QWidget* parent)
    : QObject(parent), dialogs_(dialogs), bar_(std::move(bar)),
      combo_(new CaptionCombo(QStringLiteral("saved connections"), parent)),
      save_(new QPushButton(QStringLiteral("save connection"), parent)) {
    combo_->setObjectName(QStringLiteral("saved_connections"));
    combo_->setAccessibleName(QStringLiteral("saved connections"));
    combo_->setContextMenuPolicy(Qt::CustomContextMenu);
    paint_control(combo_);
    save_->setObjectName(QStringLiteral("save_connection"));
    save_->setAccessibleName(save_->text());
    paint_control(save_);
    refresh();
    connect(combo_, &CaptionCombo::picked, this, [this](const QString& name) { pick(name); });
    connect(save_, &QPushButton::clicked, this, &SavedPicker::save);
    // The signal gives a point within the combo, while the menu is placed in screen coordinates.
    connect(combo_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { show_menu(combo_->mapToGlobal(at)); });
}

// The option file's entry, if there is one, comes first, followed by the stored ones in the
// store's order. Each call runs store_.load(), which replaces the store's error and notice, so
// read those of an earlier call before calling this.
std::vector<SavedConnection> SavedPicker::entries() {
    std::vector<SavedConnection> list = store_.load();
    if (std::optional<SavedConnection> file = option_file_entry(option_file_path())) {
        // The option file's own name (and id) belong to it alone.
        std::erase_if(list, [&](const SavedConnection& c) {
            // Entries are picked by name, so a stored one with the same name could never be
            // reached behind the option file's.
            return c.name == file->name || c.id == file->id;
        });
        list.insert(list.begin(), std::move(*file));
    }
    return list;
}

void SavedPicker::refresh() {
    QStringList names;
    for (const SavedConnection& c : entries())
        names << c.name;
    combo_->set_choices(names);
    // Both texts come from the load that entries() has just done; an error takes precedence over a
    // notice.
    const QString said = store_.error().isEmpty() ? store_.notice() : store_.error();
    if (!said.isEmpty())
        emit notice(said);
}

// True means that the entry was found and the bar filled; the password may still be on its way.
bool SavedPicker::pick(const QString& name) {
    const std::vector<SavedConnection> list = entries();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const SavedConnection& c) { return c.name == name; });
    // The name came from the combo's choices, which may be older than the file, hence the refresh.
    if (it == list.end()) {
        emit notice(QStringLiteral("no saved connection is named ") + quoted(name));
        refresh();
        return false;
    }
    const SavedConnection entry = *it;
    current_ = entry.name;
    combo_->set_caption(entry.name);
    bar_.fill(entry);
    // Counted for the option file too, so that any later pick outdates a keyring answer still to
    // come. After picking A (1) and then B (2), A's answer finds 1 != 2 and is dropped, rather
    // than putting A's password into B's bar.
    const quint64 pick = ++picks_;
    if (entry.read_only) { // its password stays in the file
        bar_.fill_password(option_file_password(option_file_path()).value_or(QString()));
        return true;
    }
    bar_.fill_password(QString()); // never the password of what was there before
    QPointer<SavedPicker> self(this);
    // The callback outlives this call and its local list, so it holds its own copy of the entry.
    keyring_.read(entry.id, [self, pick, entry](KeyringRead read) {
        if (!self || pick != self->picks_)
            return; // another pick came since
        if (read.password) {
            self->bar_.fill_password(*read.password);
            return;
        }
        // A keyring that answered but holds no password leads straight to the question; one that
        // did not answer is reported first.
        if (!read.keyring)
            self->no_keyring(entry.name);
        // The typed password goes into the bar only; it reaches the keyring when the connection is
        // saved.
        const std::optional<QString> typed = self->dialogs_.ask_text(
            QStringLiteral("password"),
            QStringLiteral("password of ") + quoted(entry.name) +
                (entry.user.isEmpty() ? QString() : QStringLiteral(" for ") + entry.user),
            QString(), true);
        // Checked again because the picker may have gone, or another entry been picked, while the
        // dialog was open. A cancelled dialog leaves the password empty.
        if (self && pick == self->picks_ && typed)
            self->bar_.fill_password(*typed);
    });
    return true;
}

// Told once in the picker's life, not once per connection, since the same keyring serves them all.
void SavedPicker::no_keyring(const QString& name) {
    if (told_)
        return;
    told_ = true;
    emit notice(QStringLiteral("no keyring: the password of ") + quoted(name) +
                QStringLiteral(" is asked each time"));
}

// The connection is stored first and its password second, because the keyring needs the id that
// the store hands out.
void SavedPicker::save() {
    const std::optional<QString> typed =
        dialogs_.ask_text(QStringLiteral("save connection"),
                          QStringLiteral("name of the connection"), current_, false);
    if (!typed)
        return;
    SavedConnection entry = bar_.read();
    entry.name = typed->trimmed();
    const std::vector<SavedConnection> list = entries();
    const auto same = std::find_if(list.begin(), list.end(),
                                   [&](const SavedConnection& c) { return c.name == entry.name; });
    // A stored entry of this name would be hidden by entries() for as long as the option file is
    // there.
    if (same != list.end() && same->read_only) {
        dialogs_.error(QStringLiteral("save connection"),
                       entry.name + QStringLiteral(" is the command-line client's option file; "
                                                   "choose another name"));
        return;
    }
    // Saving over the current connection is an ordinary update and goes unasked; with "prod"
    // current, only another existing name such as "test" brings up the question.
    if (same != list.end() && entry.name != current_ &&
        !dialogs_.ask(QStringLiteral("save connection"),
                      QStringLiteral("a saved connection is named ") + quoted(entry.name) +
                          QStringLiteral(": replace it?")))
        return;
    const std::optional<SavedConnection> saved = store_.save(entry);
    if (!saved) {
        dialogs_.error(QStringLiteral("save connection"), store_.error());
        return;
    }
    current_ = saved->name;
    combo_->set_caption(saved->name);
    // This loads a list of its own, so `same` still points into the local one and still tells
    // whether the name existed before the save.
    refresh();
    // An empty field over a connection saved before keeps its password: a
    // change of host saved before the keyring answered never wipes it.
    if (bar_.password().isEmpty() && same != list.end())
        return;
    QPointer<SavedPicker> self(this);
    // The connection is already saved by now, so a keyring failure costs only the stored password
    // and is told as a notice.
    keyring_.write(saved->id, bar_.password(), [self, name = saved->name](bool ok, QString) {
        if (self && !ok)
            self->no_keyring(name);
    });
}

// popup() returns at once, so the menu lives on the heap and deletes itself on closing, and each
// action holds its own copy of its entry.
void SavedPicker::show_menu(QPoint at) {
    auto* menu = new QMenu(combo_);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QMenu* rename_menu = menu->addMenu(QStringLiteral("rename"));
    QMenu* delete_menu = menu->addMenu(QStringLiteral("delete"));
    for (const SavedConnection& entry : entries()) {
        // The option file is never written by the program, so its entry can be neither renamed nor
        // deleted here.
        if (entry.read_only)
            continue;
        rename_menu->addAction(entry.name, this, [this, entry] { rename(entry); });
        delete_menu->addAction(entry.name, this, [this, entry] { remove(entry); });
    }
    rename_menu->setEnabled(!rename_menu->isEmpty());
    delete_menu->setEnabled(!delete_menu->isEmpty());
    menu->popup(at);
}

// The store finds the entry by id, and the password is kept under that id, so nothing in the
// keyring has to change.
void SavedPicker::rename(const SavedConnection& entry) {
    const std::optional<QString> typed =
        dialogs_.ask_text(QStringLiteral("rename connection"),
                          QStringLiteral("new name of ") + quoted(entry.name), entry.name, false);
    if (!typed || typed->trimmed() == entry.name)
        return;
    // The option file's name is tested first, so the store is not touched when the new name equals
    // it.
    if (typed->trimmed() ==
            option_file_entry(option_file_path()).value_or(SavedConnection{}).name ||
        !store_.rename(entry.id, *typed)) {
        dialogs_.error(QStringLiteral("rename connection"),
                       store_.error().isEmpty()
                           ? typed->trimmed() + QStringLiteral(" is the command-line client's "
                                                               "option file; choose another name")
                           : store_.error());
        return;
    }
    // The caption shows the current connection only, so renaming another one leaves it alone.
    if (current_ == entry.name) {
        current_ = typed->trimmed();
        combo_->set_caption(current_);
    }
    refresh();
}

// Only starts the deletion; forget() finishes it once the keyring has answered.
void SavedPicker::remove(const SavedConnection& entry) {
    if (!dialogs_.ask(QStringLiteral("delete connection"),
                      QStringLiteral("delete the saved connection ") + quoted(entry.name) +
                          QStringLiteral(" and its password?")))
        return;
    // The password first: the entry goes only once its secret is gone, or
    // the user knows where it stays.
    keyring_.remove(entry.id, [self = QPointer(this), entry](bool removed, QString error) {
        if (self)
            self->forget(entry, removed, error);
    });
}

// Runs after the keyring's answer. If the password could not be deleted, the user decides again,
// and declining keeps the entry, so the password stays reachable.
void SavedPicker::forget(const SavedConnection& entry, bool secret_removed, const QString& error) {
    if (!secret_removed &&
        !dialogs_.ask(QStringLiteral("delete connection"),
                      QStringLiteral("the keyring did not delete the password of ") +
                          quoted(entry.name) + QStringLiteral(" (") + error +
                          QStringLiteral("): if it holds one, it stays there, and nothing in "
                                         "the program reaches it once the connection is "
                                         "gone. Delete the connection anyway?")))
        return;
    // The password may already be gone at this point; an entry that stays in the file then asks
    // for one when next picked.
    if (!store_.remove(entry.id)) {
        dialogs_.error(QStringLiteral("delete connection"), store_.error());
        return;
    }
    // The bar keeps its fields; only the link to the deleted name is dropped, so the next save
    // suggests no name.
    if (current_ == entry.name) {
        current_.clear();
        combo_->set_caption(QStringLiteral("saved connections"));
    }
    refresh();
}

} // namespace sqlpane::ui
