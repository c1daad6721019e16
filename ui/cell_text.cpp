#include "ui/cell_text.h"

#include "db/charset.h"

#include <map>

namespace sqlpane::ui {
namespace {

// The encoding to decode a character set with; empty for UTF-8.
std::string decoder_name(unsigned charset) {
    std::string name = db::encoding_of_charset(charset);
    return name == "UTF-8" || name == "ASCII" ? std::string() : name;
}

} // namespace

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
    std::map<std::string, std::size_t> by_name{{"", 0}};
    decoders_.emplace_back(); // slot 0: UTF-8, handled without a decoder object
    auto index_of = [&](unsigned charset) {
        const std::string name = decoder_name(charset);
        auto [it, added] = by_name.emplace(name, decoders_.size());
        if (added) {
            auto decoder = std::make_unique<QStringDecoder>(name.c_str());
            if (!decoder->isValid()) {
                it->second = 0; // unknown to Qt: UTF-8 with replacements
            } else {
                decoders_.push_back(std::move(decoder));
            }
        }
        return it->second;
    };
    for (const db::Column& column : rows.columns())
        column_decoder_.push_back(column.is_binary() ? 0 : index_of(column.charset));
    if (rows.has_header())
        header_decoder_ = index_of(rows.header_charset());
}

QString CellText::decode(std::string_view bytes, std::size_t decoder) const {
    if (decoder == 0)
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QStringDecoder& d = *decoders_[decoder];
    d.resetState();
    return d.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool CellText::is_null(std::size_t row, std::size_t column) const {
    return exists(row, column) && rows_.is_null(row, column);
}

QString CellText::text(std::size_t row, std::size_t column) const {
    if (!exists(row, column))
        return {};
    if (rows_.is_null(row, column))
        return QStringLiteral("NULL");
    const std::string_view bytes = rows_.cell(row, column);
    if (row == 0 && rows_.has_header())
        return decode(bytes, header_decoder_);
    if (rows_.columns()[column].is_binary())
        return bytes.empty() ? QString() : hex_text(bytes, hex_bytes_shown);
    return decode(bytes, column_decoder_[column]);
}

} // namespace sqlpane::ui
