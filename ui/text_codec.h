#pragma once

#include <QPlainTextEdit>
#include <QString>

#include <optional>
#include <string>

namespace sqlpane::ui {

// Text as the bytes a connection of the given character set expects;
// nullopt when a character has no place in that character set, so that
// nothing is sent changed.
std::optional<std::string> encode_for_charset(const QString& text, const std::string& charset);

// The editor's whole text exactly as typed (no-break spaces kept).
QString editor_text(const QPlainTextEdit* editor);

// Replaces the editor's whole content with text.
void replace_editor_text(QPlainTextEdit* editor, const QString& text);

} // namespace sqlpane::ui
