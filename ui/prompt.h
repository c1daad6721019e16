#pragma once

#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>

namespace sqlpane::ui {

// The SQL editor with the RUN button at its right.
class prompt : public QFrame {
    Q_OBJECT
  public:
    explicit prompt(QWidget* parent = nullptr);
    QPlainTextEdit* com() const { return com_; }
    QPushButton* run_button() const { return run_; }

  private:
    QPlainTextEdit* com_;
    QPushButton* run_;
};

// Gives a button or drop-down the window's control colour.
void paint_control(QWidget* widget);

} // namespace sqlpane::ui
