#pragma once

#include "ui/app_state.h"
#include "ui/caption_combo.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

namespace sqlpane::ui {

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

  private:
    std::string field(const QLineEdit* edit) const;
    db::Login login() const;
    // A failed outcome's text, decoded as the connection it came from spoke.
    QString error_text(const db::Outcome& outcome) const;

    AppState& state_;
    QLineEdit* username_db_;
    QLineEdit* password_db_;
    QLineEdit* charset_db_;
    QLineEdit* host_db_;
    QLineEdit* name_of_database_;
    CaptionCombo* choose_db_;
};

} // namespace sqlpane::ui
