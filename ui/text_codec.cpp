/*
 * Converts between UTF-16 text and the bytes of a connection's character set. Both directions
 * first look up the codec; an exact one goes through a TextConverter built for that call, and
 * anything else falls back to ASCII. Encoding is strict and gives nullopt rather than altered
 * bytes, while decoding is lenient and puts U+FFFD where it cannot read.
 */
#include "ui/text_codec.h"

#include "db/charset.h"

#include "ui/text_converter.h"

namespace sqlpane::ui {
namespace {

bool is_ascii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return false;
    return true;
}

bool beyond_bmp(const QString& text) {
    for (QChar c : text)
        if (c.isSurrogate())
            return true;
    return false;
}

} // namespace

std::optional<std::string> encode_for_charset(const QString& text, const std::string& charset) {
    const db::Codec codec = db::codec_of_charset(charset);
    if (codec.kind != db::Codec::exact) {
        if (!is_ascii(text))
            return std::nullopt;
        const QByteArray bytes = text.toLatin1();
        return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    // Tested here because the converter is picked by encoding name alone and knows nothing of this
    // limit. U+1F600, held as the surrogates D83D DE00, is refused.
    if (codec.bmp_only && beyond_bmp(text))
        return std::nullopt;
    const TextConverter converter(codec.encoding);
    if (!converter.valid())
        return is_ascii(text) ? std::optional(text.toStdString()) : std::nullopt;
    const std::optional<QByteArray> bytes = converter.encode(text);
    // Some encoders substitute '?' without reporting an error: a round trip tells.
    if (!bytes || converter.decode(*bytes) != text)
        return std::nullopt;
    return std::string(bytes->constData(), static_cast<std::size_t>(bytes->size()));
}

QString decode_from_charset(std::string_view bytes, const std::string& charset) {
    const db::Codec codec = db::codec_of_charset(charset);
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    if (codec.kind == db::Codec::exact) {
        const TextConverter converter(codec.encoding);
        if (converter.valid())
            return converter.decode(view);
    }
    return decode_ascii(bytes);
}

QString decode_ascii(std::string_view bytes) {
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    // The cast matters where char is signed: 0xE9 would be negative and pass as ASCII. One unit
    // per byte fills the uninitialised text exactly.
    for (char b : bytes)
        *out++ =
            static_cast<unsigned char>(b) < 0x80 ? QChar(b) : QChar(QChar::ReplacementCharacter);
    return text;
}

} // namespace sqlpane::ui
