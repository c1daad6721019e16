#pragma once

#include <QFrame>
#include <QPlainTextEdit>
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
    QPlainTextEdit* com() const { return com_; }
    QPushButton* run_button() const { return run_; }

  private:
    QPlainTextEdit* com_;
    QPushButton* run_;
};

// The editor's whole text exactly as typed (no-break spaces kept).
QString editor_text(const QPlainTextEdit* editor);

// Replaces the editor's whole content with text.
void replace_editor_text(QPlainTextEdit* editor, const QString& text);

} // namespace sqlpane::ui
