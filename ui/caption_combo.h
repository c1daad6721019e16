#pragma once

#include <QComboBox>
#include <QStringList>

namespace sqlpane::ui {

// A drop-down whose caption is a text variable of its own: replacing the
// choices leaves the caption alone, the caption may name something that is
// not among the choices, and picking a choice sets the caption to its full
// text before `picked` is emitted. Long or multi-line choices are shown
// shortened on one line, in full as a tooltip.
class CaptionCombo : public QComboBox {
    Q_OBJECT
  public:
    static constexpr int shown_length = 80;

    explicit CaptionCombo(const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void set_caption(const QString& caption);
    void set_choices(const QStringList& choices);
    QStringList choices() const;
    // Does what a pick by the user does.
    void pick(int index);

  signals:
    void picked(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;
    // A pick is made only from the open list, never by a key on the closed one.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString caption_;
};

// A one-line form of a possibly long, multi-line text.
QString one_line(const QString& text, int length);

} // namespace sqlpane::ui
