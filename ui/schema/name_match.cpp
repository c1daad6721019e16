#include "ui/schema/name_match.h"

namespace sqlpane::ui {

NameMatch::NameMatch(QString text) : text_(std::move(text)) {
    for (const QChar c : text_) {
        if (c.unicode() >= 0x80) {
            ascii_.clear();
            break;
        }
        ascii_ += static_cast<char16_t>(c.toLower().unicode());
    }
}

bool NameMatch::operator()(const QString& name) const {
    if (ascii_.empty())
        return name.contains(text_, Qt::CaseInsensitive);
    // The name's units lowered by hand; a name with another character where
    // a match could be (one may fold to ASCII: the Kelvin sign, the long s)
    // is left to Qt's comparison.
    const QChar* units = name.constData();
    const auto size = static_cast<std::size_t>(name.size());
    for (std::size_t at = 0; at + ascii_.size() <= size; ++at) {
        std::size_t i = 0;
        for (; i < ascii_.size(); ++i) {
            char16_t c = units[at + i].unicode();
            if (c >= 0x80)
                return name.contains(text_, Qt::CaseInsensitive);
            if (c >= u'A' && c <= u'Z')
                c = static_cast<char16_t>(c + (u'a' - u'A'));
            if (c != ascii_[i])
                break;
        }
        if (i == ascii_.size())
            return true;
    }
    return false;
}

} // namespace sqlpane::ui
