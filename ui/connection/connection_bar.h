#pragma once

#include "ui/app_state.h"
#include "ui/caption_combo.h"
#include "ui/connection/saved_connections.h"
#include "ui/connection/start_options.h"
#include "ui/connection/tunnels.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <vector>

namespace sqlpane::ui {

class AskpassRelay;
class SavedPicker;

// The connection bar: login fields, "find dbs", "create new" and "connect".
class usernamesetting : public QFrame {
    Q_OBJECT
  public:
    usernamesetting(AppState& state, QWidget* parent = nullptr);

    // The three actions, as their buttons start them.
    void get_db_list();
    void create_new_one();
    void connectkarona();

    CaptionCombo* choose_db() const { return choose_db_; }
    // Fills the fields the command line gave; -D also names the database
    // that "connect" connects to.
    void apply(const StartOptions& options);
    // "find dbs", "create new" and "connect".
    const std::vector<QPushButton*>& buttons() const { return buttons_; }
    QLabel* status_line() const { return status_line_; }
    SavedPicker* saved() const { return saved_; }
    // The current connection's SSH tunnel has ended: it is started again
    // once and the session opened anew; nothing is sent meanwhile.
    void reconnect_tunnel();

  signals:
    // A connect succeeded: `user_db` is the new connection.
    void connected();
    // A line for the window to show beside its drop-downs.
    void notice(const QString& text);

  private:
    std::string field(const QLineEdit* edit) const;
    // What the bar holds, as a saved connection keeps it; and the reverse.
    SavedConnection held() const;
    void fill(const SavedConnection& connection);
    // The login the fields give, the host field read as host, host:port,
    // [IPv6]:port or a socket path; nullopt, with the error shown under
    // `title`, when it names no place to go.
    std::optional<db::Login> login(const QString& title) const;
    // Where a call goes: the login, and the SSH tunnel it goes through
    // (started here when the bar names an SSH host); nullopt, with the error
    // shown under `title`, when it cannot go anywhere.
    struct Place {
        db::Login login;
        std::shared_ptr<ssh::Tunnel> tunnel;
    };
    std::optional<Place> place(const QString& title);
    // Escape gives up on a tunnel that has not yet come up.
    void cancel_with(const std::shared_ptr<ssh::Tunnel>& tunnel);
    // On a worker: the login through the tunnel once it is up; nullopt and
    // `error` when it never came up.
    static std::optional<db::Login> come_through(const db::Login& login,
                                                 const std::shared_ptr<ssh::Tunnel>& tunnel,
                                                 std::string& error);
    // A failed outcome's text, decoded as the connection it came from spoke.
    QString error_text(const db::Outcome& outcome) const;
    QString error_text(const std::string& error) const;
    void show_found(db::Outcome found);

    AppState& state_;
    QLineEdit* username_db_;
    QLineEdit* password_db_;
    QLineEdit* charset_db_;
    QLineEdit* host_db_;
    QLineEdit* name_of_database_;
    CaptionCombo* choose_db_;
    QLineEdit* ssh_db_;
    QLineEdit* ssh_key_db_;
    AskpassRelay* askpass_;
    Tunnels tunnels_;
    SavedPicker* saved_;
    std::vector<QPushButton*> buttons_;
    db::Tls tls_; // from the command line; the bar has no fields for it
    QLabel* status_line_ = nullptr;
};

} // namespace sqlpane::ui
