#include "ui/text_codec.h"

#include "db/charset.h"

#include <QStringEncoder>
#include <QTextCursor>
#include <QTextDocument>

namespace sqlpane::ui {

std::optional<std::string> encode_for_charset(const QString& text, const std::string& charset) {
    const std::string encoding = db::encoding_of_charset(charset);
    QStringEncoder strict(encoding.c_str(), QStringConverter::Flag::Stateless);
    if (encoding.empty() || encoding == "UTF-8" || !strict.isValid()) {
        const QByteArray bytes = text.toUtf8();
        return std::string(bytes.constData(), bytes.size());
    }
    const QByteArray bytes = strict.encode(text);
    if (strict.hasError())
        return std::nullopt;
    // Some encoders substitute '?' without reporting an error: a round trip tells.
    QStringDecoder back(encoding.c_str());
    if (back.decode(bytes) != text)
        return std::nullopt;
    return std::string(bytes.constData(), bytes.size());
}

QString editor_text(const QPlainTextEdit* editor) {
    QString text = editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void replace_editor_text(QPlainTextEdit* editor, const QString& text) {
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(text);
}

} // namespace sqlpane::ui
