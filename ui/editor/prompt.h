#pragma once

#include "ui/editor/find_bar.h"
#include "ui/editor/sql_editor.h"

#include <QFrame>
#include <QPushButton>

namespace sqlpane::ui {

// The SQL editor with the RUN button at its right.
class prompt : public QFrame {
    Q_OBJECT
  public:
    static constexpr QSize editor_size{1250, 150};
    static constexpr int run_width = 150;

    explicit prompt(QWidget* parent = nullptr);
    // The editor's size (RUN as tall as it); `editor_size` where it fits.
    void set_editor_size(QSize size);
    SqlEditor* com() const { return com_; }
    QPushButton* run_button() const { return run_; }
    FindBar* find_bar() const { return find_; }

  private:
    SqlEditor* com_;
    QPushButton* run_;
    FindBar* find_;
};

// The editor's whole text exactly as typed.
QString editor_text(const SqlEditor* editor);

// Replaces the editor's whole content with text (Control+Z brings the old back).
void replace_editor_text(SqlEditor* editor, const QString& text);

} // namespace sqlpane::ui
