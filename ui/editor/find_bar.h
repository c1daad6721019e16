#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sqlpane::ui {

class SqlEditor;

// The small bar under the editor: find (Control+F), find and replace
// (Control+H), or go to a line (Control+G). Escape or its close button
// hides it and gives the editor its focus back.
class FindBar : public QWidget {
    Q_OBJECT
  public:
    enum class Mode { find, replace, go_to_line };

    FindBar(SqlEditor* editor, QWidget* parent = nullptr);

    void open(Mode mode);
    void close_bar();
    Mode mode() const { return mode_; }

    // Each false when there is nothing (more) to find; the line says so.
    bool find_next();
    bool find_previous();
    // Every match replaced in one undoable step; how many.
    int replace_all();
    bool go_to_line();

    QLineEdit* find_field() const { return find_; }
    QLineEdit* replace_field() const { return replace_; }
    QCheckBox* match_case() const { return case_; }
    QCheckBox* whole_word() const { return word_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool search(bool forward);

    SqlEditor* editor_;
    Mode mode_ = Mode::find;
    QLabel* label_;
    QLineEdit* find_;
    QLineEdit* replace_;
    QCheckBox* case_;
    QCheckBox* word_;
    QPushButton* next_;
    QPushButton* previous_;
    QPushButton* replace_all_;
    QLabel* said_;
};

} // namespace sqlpane::ui
