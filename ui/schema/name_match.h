#pragma once

#include <QString>

#include <string>

namespace sqlpane::ui {

// Whether a name contains a text, in any case, as QString::contains with
// Qt::CaseInsensitive says; an ASCII text is looked for by hand, several
// times faster, which a filter over 100,000 names needs.
class NameMatch {
  public:
    explicit NameMatch(QString text = {});
    const QString& text() const { return text_; }
    bool operator()(const QString& name) const;

  private:
    QString text_;
    std::u16string ascii_; // the text in lower case when it is all ASCII, else empty
};

} // namespace sqlpane::ui
