// The schema filter's matching: whatever the shortcut for ASCII text does,
// the answer is Qt's case-insensitive contains.
#include "ui/schema/name_match.h"

#include <gtest/gtest.h>

using sqlpane::ui::NameMatch;

TEST(NameMatch, AgreesWithQtsCaseInsensitiveContains) {
    struct Case {
        const char16_t* name;
        const char16_t* text;
        bool found;
    };
    const Case cases[] = {
        {u"t_77777", u"t_7", true},
        {u"t_77777", u"T_77777", true},
        {u"t_7777", u"t_77777", false}, // shorter than the text
        {u"CUSTOMERS", u"stom", true},
        {u"order_lines", u"LINES", true}, // at the very end
        {u"order_lines", u"linez", false},
        {u"aab", u"ab", true}, // a false start just before the match
        {u"100%_done", u"%_D", true},
        {u"", u"a", false},
        {u"anything", u"", true},
        {u"\u212Aey", u"key", true},         // the Kelvin sign folds to k
        {u"\u017Fchema", u"SCH", true},      // the long s folds to s
        {u"caf\u00E9s", u"CAF\u00C9", true}, // a text beyond ASCII
        {u"caf\u00E9", u"cafe", false},
        {u"Stra\u00DFe", u"strasse", false}, // one unit for one: ß is not ss
        {u"\u00FCber_t", u"r_T", true},      // another character before the match
        {u"\u65E5\u672C_table", u"TABLE", true},
        {u"\U0001F600x", u"X", true},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name), text = QString::fromUtf16(c.text);
        EXPECT_EQ(NameMatch(text)(name), c.found)
            << name.toStdString() << " / " << text.toStdString();
        EXPECT_EQ(NameMatch(text)(name), name.contains(text, Qt::CaseInsensitive))
            << name.toStdString() << " / " << text.toStdString();
    }
}
