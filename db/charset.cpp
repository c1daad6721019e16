/*
 * Maps the server's character set numbers and names to the codec that reads their text, and
 * converts single characters between latin1 bytes, UTF-8 and code points. Both ways of asking for
 * a codec first let the client library settle the name, then search one constant table for it. No
 * function here keeps state between calls.
 */
#include "db/charset.h"

#include <algorithm>

#include <mysql.h>

#include <array>

namespace sqlpane::db {
namespace {

// Rows are matched byte for byte, so server_name must be spelled exactly as the client library
// reports it.
struct Known {
    std::string_view server_name;
    const char* encoding; // null: bytes, not text
    bool bmp_only;
};

// The server's character sets with a codec that carries them exactly. The
// server's latin1 is Windows' cp1252; utf16, utf32 and ucs2 are big-endian.
constexpr std::array known{
    Known{"utf8mb4", "UTF-8", false},
    Known{"utf8mb3", "UTF-8", true},
    Known{"utf8", "UTF-8", true},
    Known{"ascii", "US-ASCII", false},
    Known{"latin1", "windows-1252", false},
    Known{"latin2", "ISO-8859-2", false},
    Known{"latin5", "ISO-8859-9", false},
    Known{"latin7", "ISO-8859-13", false},
    Known{"greek", "ISO-8859-7", false},
    Known{"hebrew", "ISO-8859-8", false},
    Known{"cp1250", "windows-1250", false},
    Known{"cp1251", "windows-1251", false},
    Known{"cp1256", "windows-1256", false},
    Known{"cp1257", "windows-1257", false},
    Known{"cp850", "IBM850", false},
    Known{"cp852", "IBM852", false},
    Known{"cp866", "IBM866", false},
    Known{"koi8r", "KOI8-R", false},
    Known{"koi8u", "KOI8-U", false},
    Known{"tis620", "TIS-620", false},
    Known{"sjis", "Shift_JIS", false},
    Known{"cp932", "windows-31j", false},
    Known{"ujis", "EUC-JP", false},
    Known{"euckr", "EUC-KR", false},
    Known{"gbk", "GBK", false},
    Known{"gb2312", "GB2312", false},
    Known{"big5", "Big5", false},
    Known{"utf16", "UTF-16BE", false},
    Known{"utf16le", "UTF-16LE", false},
    Known{"utf32", "UTF-32BE", false},
    Known{"ucs2", "UTF-16BE", true},
    Known{"binary", nullptr, false},
};

// A name without a row leaves the codec at its defaults, kind `ascii`, but still carries the name
// it was asked for.
Codec codec_named(std::string_view server_name) {
    Codec codec;
    codec.name = server_name;
    for (const Known& k : known) {
        if (k.server_name != server_name)
            continue;
        codec.kind = k.encoding ? Codec::exact : Codec::binary;
        // A std::string cannot be assigned a null pointer, so the null of a bytes-only row has to
        // be replaced here.
        codec.encoding = k.encoding ? k.encoding : "";
        codec.bmp_only = k.bmp_only;
        break;
    }
    return codec;
}

} // namespace

Codec codec_of_charset(unsigned number) {
    const MARIADB_CHARSET_INFO* info = mariadb_get_charset_by_nr(number);
    // Both the record and its csname are tested, since a string_view must not be built from a null
    // pointer.
    return codec_named(info && info->csname ? info->csname : "");
}

Codec codec_of_charset(std::string_view name) {
    // The C lookup needs a terminated string, which a string_view does not promise.
    const std::string copy(name);
    const MARIADB_CHARSET_INFO* info = mariadb_get_charset_by_name(copy.c_str());
    // A name the library does not know is still searched for as given.
    return codec_named(info && info->csname ? std::string_view(info->csname) : name);
}

std::string connect_charset(std::string_view typed) {
    constexpr std::string_view utf8 = "utf8";
    // Lengths are compared first because std::equal reads as many characters of `utf8` as `typed`
    // has.
    const bool is_utf8 = typed.size() == utf8.size() &&
                         std::equal(typed.begin(), typed.end(), utf8.begin(), [](char a, char b) {
                             return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
                         });
    return is_utf8 ? "utf8mb4" : std::string(typed);
}

std::uint32_t latin1_code_point(unsigned char byte) {
    // Only 0x80 to 0x9f need a table, indexed from 0x80: byte 0x80 gives 0x20ac. Every other byte
    // is its own code point.
    static constexpr std::uint16_t high[32] = {
        0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
        0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};
    return byte >= 0x80 && byte < 0xa0 ? high[byte - 0x80] : byte;
}

// Needs p < end, as the first byte is read unchecked. Each call moves p at least one byte, so a
// loop up to `end` finishes.
std::uint32_t next_code_point(const char*& p, const char* end) {
    constexpr std::uint32_t replacement = 0xfffd;
    const auto b = static_cast<unsigned char>(*p++);
    if (b < 0x80)
        return b;
    // Counts the bytes that must follow; 0x80 to 0xbf cannot begin a character and give -1.
    int more = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : -1;
    if (more < 0 || end - p < more)
        return replacement;
    // The mask drops the length marks of the first byte: e2 82 ac starts as 2, becomes 0x82, then
    // 0x20ac.
    std::uint32_t c = b & (0x3f >> more);
    for (; more > 0; --more) {
        const auto n = static_cast<unsigned char>(*p);
        // p stays on the byte that broke the sequence, so the next call reads it as a beginning.
        if ((n & 0xc0) != 0x80)
            return replacement;
        c = (c << 6) | (n & 0x3f);
        ++p;
    }
    return c;
}

std::string utf8_of(std::uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // The shift binds tighter than the `|`: 0xe9 gives c3, then a9.
        out += char(0xc0 | c >> 6);
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += char(0xe0 | c >> 12);
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | c >> 18);
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
    return out;
}

} // namespace sqlpane::db
