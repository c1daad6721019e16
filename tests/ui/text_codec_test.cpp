// Each of the server's character sets: text goes out as the bytes the server
// expects, is refused where the set cannot carry it, and values come back
// as the characters they are.
#include "tests/support/server.h"
#include "ui/cell_text.h"
#include "ui/text_codec.h"

#include <gtest/gtest.h>

using namespace sqlpane;

namespace {

// Together these reach the two-, three- and four-byte lengths of UTF-8, so they fall on both sides
// of the line utf8mb3 draws after three bytes.
const QString cafe = QString::fromUtf8("caf\xc3\xa9");
const QString snowman = QString::fromUtf8("\xe2\x98\x83");
const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");

} // namespace

// Needs no server: the expected bytes stand in the table. The whole optional is compared, so a
// refused text must give nullopt, and an empty or half-converted string would fail.
TEST(TextCodec, EncodesOrRefusesByCharacterSet) {
    struct Case {
        const char* charset;
        QString text;
        std::optional<std::string> bytes; // nullopt: refused
    };
    const Case cases[] = {
        {"utf8mb4", cafe + emoji, "caf\xc3\xa9\xf0\x9f\x98\x80"},
        {"utf8", cafe + snowman, "caf\xc3\xa9\xe2\x98\x83"},
        {"utf8", emoji, std::nullopt}, // utf8 is utf8mb3: no 4-byte characters
        {"utf8mb3", emoji, std::nullopt},
        {"latin1", cafe + QChar(0x20ac), "caf\xe9\x80"}, // the server's latin1 is cp1252
        {"latin1", snowman, std::nullopt},
        {"latin2", QString::fromUtf8("\xc5\x91"), "\xf5"},
        {"cp1251", QString::fromUtf8("\xd0\x96"), "\xc6"},
        {"sjis", QString::fromUtf8("\xe3\x81\x82"), "\x82\xa0"},
        {"gbk", QString::fromUtf8("\xe4\xb8\xad"), "\xd6\xd0"},
        {"big5", QString::fromUtf8("\xe4\xb8\xad"), "\xa4\xa4"},
        {"euckr", QString::fromUtf8("\xed\x95\x9c"), "\xc7\xd1"},
        {"dec8", cafe, std::nullopt}, // no exact codec: ASCII only
        {"dec8", "cafe", "cafe"},
        {"keybcs2", cafe, std::nullopt},
        {"swe7", cafe, std::nullopt},
        {"armscii8", cafe, std::nullopt},
        {"geostd8", cafe, std::nullopt},
        {"no_such_charset", cafe, std::nullopt},
        {"no_such_charset", "plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.text.toStdString());
        EXPECT_EQ(ui::encode_for_charset(c.text, c.charset), c.bytes);
    }
}

// Decoding has no refusal. The byte e9 is a whole character in latin1, but dec8 has no codec here,
// so it turns into U+FFFD (ef bf bd) and the ASCII before it stays.
TEST(TextCodec, DecodesTextsByTheConnectionsCharacterSet) {
    EXPECT_EQ(ui::decode_from_charset("caf\xe9", "latin1"), cafe);
    EXPECT_EQ(ui::decode_from_charset("caf\xc3\xa9", "utf8"), cafe);
    EXPECT_EQ(ui::decode_from_charset("caf\xe9", "dec8"), QString::fromUtf8("caf\xef\xbf\xbd"));
}

// The _utf8mb4 prefix makes the server read the literal as UTF-8, and convert then gives a value
// in the set under test, so no table is needed.
TEST(TextCodec, ValuesOfEveryCharacterSetDecodeAsTheyAre) {
    REQUIRE_SERVER();
    struct Case {
        const char* charset;
        const char* text; // UTF-8
    };
    // ucs2 gets the snowman instead of the emoji because it holds nothing above U+FFFF.
    const Case cases[] = {
        {"utf8mb3", "caf\xc3\xa9 \xe2\x98\x83"},
        {"utf8mb4", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"latin1", "caf\xc3\xa9 \xe2\x82\xac"},
        {"latin2", "\xc5\x91r\xc3\xbc"},
        {"cp1251", "\xd0\x96\xd0\xb8"},
        {"sjis", "\xe3\x81\x82\xe6\x97\xa5"},
        {"gbk", "\xe4\xb8\xad\xe6\x96\x87"},
        {"big5", "\xe4\xb8\xad\xe6\x96\x87"},
        {"euckr", "\xed\x95\x9c\xea\xb8\x80"},
        {"utf16", "AB \xf0\x9f\x98\x80"},
        {"utf16le", "AB \xf0\x9f\x98\x80"},
        {"utf32", "AB \xf0\x9f\x98\x80"},
        {"ucs2", "AB \xe2\x98\x83"},
    };
    auto user = test::connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        db::Outcome outcome = user->execute(std::string("select convert(_utf8mb4'") + c.text +
                                            "' using " + c.charset + ") as v");
        // ASSERT ends the test before the rows of a failed statement are read. Row 0 holds the
        // column names, so the value is at row 1.
        ASSERT_TRUE(outcome.status) << outcome.error();
        EXPECT_EQ(ui::CellText(outcome.rows()).text(1, 0).toStdString(), c.text);
    }
    // A binary value is shown as hex even when its bytes are printable: A is 41 and B is 42.
    db::Outcome binary = user->execute("select cast('AB' as binary) as v");
    ASSERT_TRUE(binary.status);
    EXPECT_EQ(ui::CellText(binary.rows()).text(1, 0), "0x4142");
}
