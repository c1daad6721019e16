#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sqlpane::db {

inline constexpr unsigned binary_charset = 63;

// How the text of one of the server's character sets is turned into
// characters and back.
struct Codec {
    enum Kind {
        exact,  // `encoding` (a name Qt and ICU know) carries it exactly
        binary, // bytes, not text
        ascii,  // no exact codec here: only ASCII is known to mean the same
    };
    Kind kind = ascii;
    std::string encoding;
    // utf8mb3 and ucs2 hold only the Basic Multilingual Plane.
    bool bmp_only = false;
    std::string name; // the server's name of the character set, e.g. utf8mb3

    // UTF-16 and UTF-32: bytes below 0x80 are not the ASCII characters they
    // look like.
    bool wide() const {
        return encoding.rfind("UTF-16", 0) == 0 || encoding.rfind("UTF-32", 0) == 0;
    }
};

// By the number the server gives a column, or by the name a connection is
// opened with ("utf8" is utf8mb3). Unknown numbers and names give `ascii`.
Codec codec_of_charset(unsigned number);
Codec codec_of_charset(std::string_view name);

// The character set a connection is opened with for the one the user typed:
// "utf8" (any case) is utf8mb3 to the server, which turns every 4-byte
// character of a result into '?', so it is opened as utf8mb4, which carries
// every utf8mb3 text unchanged. Any other name is used as typed.
std::string connect_charset(std::string_view typed);

// The character a latin1 byte is to the server: its latin1 is Windows-1252,
// with the five bytes Windows leaves out the control characters they number.
std::uint32_t latin1_code_point(unsigned char byte);

// The UTF-8 character at `p` (before `end`), `p` moved past it; U+FFFD for
// bytes that are not one, `p` then past the first of them.
std::uint32_t next_code_point(const char*& p, const char* end);
// A code point as UTF-8.
std::string utf8_of(std::uint32_t code_point);

} // namespace sqlpane::db
