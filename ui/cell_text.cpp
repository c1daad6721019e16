/*
 * Turns the raw bytes of a result's cells into text for display. The constructor picks a decoder
 * slot for each column and one for the header row, and the methods then decode cells on demand
 * through those slots. Binary values appear as hexadecimal, and long values are cut and end in an
 * ellipsis.
 */
#include "ui/cell_text.h"

#include "db/charset.h"
#include "ui/text_codec.h"

#include <map>

namespace sqlpane::ui {

// The bytes 01 ab ff with a limit of 2 give "0x01ab" and an ellipsis.
QString hex_text(std::string_view bytes, int shown) {
    static const char digits[] = "0123456789abcdef";
    const std::size_t n = std::min<std::size_t>(bytes.size(), shown);
    QString text;
    text.reserve(2 + 2 * n + 1);
    text += QLatin1String("0x");
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 15]);
    }
    if (bytes.size() > n)
        text += QChar(0x2026);
    return text;
}

CellText::CellText(const db::Rows& rows) : rows_(rows) {
    // Slot 0 is UTF-8 and slot 1 ASCII, both decoded without a decoder object.
    std::map<std::string, std::size_t> by_encoding{{"UTF-8", utf8_slot}};
    // The first two entries stay null as placeholders, so that real decoders start at index 2 and
    // decode must test for both slots before it uses the vector.
    decoders_.resize(2);
    auto index_of = [&](unsigned charset) -> std::size_t {
        const db::Codec codec = db::codec_of_charset(charset);
        if (codec.kind != db::Codec::exact)
            return ascii_slot;
        // Columns with the same encoding share one decoder. The index stored is the one push_back
        // will fill; if the decoder is not valid, the entry is pointed at the ASCII slot, so later
        // columns do not try again.
        auto [it, added] = by_encoding.emplace(codec.encoding, decoders_.size());
        if (added) {
            auto decoder = std::make_unique<TextConverter>(codec.encoding);
            if (decoder->valid())
                decoders_.push_back(std::move(decoder));
            else
                it->second = ascii_slot;
        }
        return it->second;
    };
    for (const db::Column& column : rows.columns()) {
        column_decoder_.push_back(column.is_binary() ? utf8_slot : index_of(column.charset));
        ascii_is_text_.push_back(!db::codec_of_charset(column.charset).wide());
    }
    if (rows.has_header())
        header_decoder_ = index_of(rows.header_charset());
}

QString CellText::decode(std::string_view bytes, std::size_t decoder) const {
    const auto size = static_cast<qsizetype>(bytes.size());
    if (decoder == utf8_slot)
        return QString::fromUtf8(bytes.data(), size);
    if (decoder == ascii_slot)
        return decode_ascii(bytes);
    return decoders_[decoder]->decode(QByteArrayView(bytes.data(), size));
}

bool CellText::is_null(std::size_t row, std::size_t column) const {
    return exists(row, column) && rows_.is_null(row, column);
}

QString CellText::shown_text(std::size_t row, std::size_t column) const {
    // No character set spends more than 4 bytes on a character.
    constexpr std::size_t enough_bytes = 4 * shown_chars + 4;
    if (!exists(row, column) || rows_.is_null(row, column) ||
        rows_.cell_bytes(row, column) <= enough_bytes || rows_.columns()[column].is_binary()) {
        QString whole = text(row, column);
        if (whole.size() > shown_chars)
            whole = whole.left(shown_chars) + QChar(0x2026);
        return whole;
    }
    // Were shown_chars 100, the prefix would be 404 bytes, at least 101 characters of up to 4
    // bytes. A character split at the prefix's end therefore lies beyond the 100 that are kept.
    const std::string_view prefix = rows_.cell(row, column).substr(0, enough_bytes);
    const bool header = row == 0 && rows_.has_header();
    return decode(prefix, header ? header_decoder_ : column_decoder_[column]).left(shown_chars) +
           QChar(0x2026);
}

QString CellText::text(std::size_t row, std::size_t column) const {
    if (!exists(row, column))
        return {};
    if (rows_.is_null(row, column))
        return QStringLiteral("NULL");
    // The header of a binary column is still text, so row 0 is left out here when there is a
    // header.
    if (rows_.columns()[column].is_binary() && !(row == 0 && rows_.has_header())) {
        const std::string_view bytes = rows_.cell(row, column);
        return bytes.empty() ? QString() : hex_text(bytes, hex_bytes_shown);
    }
    return decoded(row, column);
}

QString CellText::value_text(const std::optional<std::string>& value, std::size_t column) const {
    if (!value)
        return QStringLiteral("NULL");
    if (rows_.columns()[column].is_binary())
        return value->empty() ? QString() : hex_text(*value, hex_bytes_shown);
    constexpr std::size_t enough_bytes = 4 * shown_chars + 4;
    QString text = decoded_value(std::string_view(*value).substr(0, enough_bytes), column);
    // The byte count is tested too, because the decoded text covers only the prefix and cannot
    // show that more followed.
    if (text.size() > shown_chars || value->size() > enough_bytes)
        text = text.left(shown_chars) + QChar(0x2026);
    return text;
}

QString CellText::decoded(std::size_t row, std::size_t column) const {
    if (!exists(row, column))
        return {};
    // Header labels have a character set of their own, which may differ from that of the column
    // below.
    const bool header = row == 0 && rows_.has_header();
    return decode(rows_.cell(row, column), header ? header_decoder_ : column_decoder_[column]);
}

} // namespace sqlpane::ui
