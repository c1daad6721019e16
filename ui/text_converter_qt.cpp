// Every codec from Qt's own converters, which ICU backs on Linux.
#include "ui/text_converter.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace sqlpane::ui {

struct TextConverter::State {
    std::string name;
    // Mutable because decoding changes the decoder's state even in a const method, so threads must
    // not share a converter.
    mutable QStringDecoder decoder;
};

TextConverter::TextConverter(const std::string& encoding)
    : state_(std::make_unique<State>(State{encoding, QStringDecoder(encoding.c_str())})) {}

TextConverter::~TextConverter() = default;

bool TextConverter::valid() const {
    return state_->decoder.isValid();
}

QString TextConverter::decode(QByteArrayView bytes) const {
    // Drops a partial sequence left by an earlier call, which would otherwise join onto these
    // bytes.
    state_->decoder.resetState();
    return state_->decoder.decode(bytes);
}

std::optional<QByteArray> TextConverter::encode(const QString& text) const {
    // Stateless takes the text as complete, so a lone high surrogate at its end is not held back.
    QStringEncoder strict(state_->name.c_str(), QStringConverter::Flag::Stateless);
    QByteArray bytes = strict.encode(text);
    if (!strict.isValid() || strict.hasError())
        return std::nullopt;
    return bytes;
}

} // namespace sqlpane::ui
