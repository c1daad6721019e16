#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace sqlpane::ui {

// One character set's bytes to text and back, by its codec's name
// ("windows-1252", "Shift_JIS"): Qt's codecs where Qt has them all (with
// ICU, on Linux), and on Windows the system's code pages for what Qt there
// lacks. One implementation per platform.
class TextConverter {
  public:
    explicit TextConverter(const std::string& encoding);
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    bool valid() const;
    // What cannot be decoded becomes U+FFFD.
    QString decode(QByteArrayView bytes) const;
    // nullopt when a character has no place in the character set.
    std::optional<QByteArray> encode(const QString& text) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace sqlpane::ui
