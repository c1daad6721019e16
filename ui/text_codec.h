#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace sqlpane::ui {

// Text as the bytes a connection of the given character set expects;
// nullopt when a character has no place in that character set (or, for a
// character set without an exact codec here, is not ASCII), so that nothing
// is ever sent changed.
std::optional<std::string> encode_for_charset(const QString& text, const std::string& charset);

// Bytes of a character set without an exact codec here: ASCII as it is,
// every other byte U+FFFD, since its meaning is unknown.
QString decode_ascii(std::string_view bytes);

// Bytes a connection of the given character set sent (an error text, a
// warning); what cannot be decoded becomes U+FFFD.
QString decode_from_charset(std::string_view bytes, const std::string& charset);

} // namespace sqlpane::ui
